#include "toolkit/forms/forms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "toolkit/files/exceptions.h"
#include "toolkit/forms/box_text.h"

using toolkit::ErrorBoxText;
using toolkit::Intersect;
using toolkit::TitleFromProgramFile;

// ---- TDXTimer ----

TDXTimer::TDXTimer(TApplication& owner) : owner_(owner), lastTick_(owner.System().Milliseconds()) {
    owner_.AddTimer(this);
}

TDXTimer::~TDXTimer() { owner_.RemoveTimer(this); }

bool TDXTimer::Running() const { return Enabled && (!ActiveOnly || owner_.Active()); }

void TDXTimer::Tick() {
    const std::uint32_t now = owner_.System().Milliseconds();
    const std::uint32_t elapsed = now - lastTick_;  // unsigned: the clock may wrap
    const std::uint32_t interval = Interval > 0 ? std::uint32_t(Interval) : 1;
    if (Interval > 0 && elapsed < interval) return;
    lastTick_ = now;
    const int lagCount = int(std::clamp<std::uint32_t>(elapsed / interval, 1, 0x7FFFFFFF));
    if (OnTimer) OnTimer(this, lagCount);
}

// ---- TForm ----

TForm::TForm(TApplication& owner, const toolkit::TFormDescription& description)
    : owner_(owner), caption_(description.Caption), canvas_(*this) {
    SetColor(description.Color);
    owner_.System().CreateMainWindow(
        {description.Left, description.Top, description.Left + description.Width, description.Top + description.Height},
        caption_);
}

void TForm::SetColor(TColor color) {
    color_ = color;
    canvas_.Brush.Color = color;
}

int TForm::ClientWidth() const { return owner_.System().ClientSize().cx; }
int TForm::ClientHeight() const { return owner_.System().ClientSize().cy; }

void TForm::Close() {
    if (owner_.MainForm() == this) owner_.Terminate();
}

void TForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

void TForm::Paint(const TRect& area) {
    const TRect client{0, 0, ClientWidth(), ClientHeight()};
    canvas_.paintArea = area.IsEmpty() ? client : Intersect(area, client);
    canvas_.painting = true;
    struct EndPaint {
        FormCanvas& canvas;
        ~EndPaint() { canvas.painting = false; }
    } endPaint{canvas_};
    if (OnPaint) OnPaint(this);
}

void TForm::HandleEvent(const toolkit::TSystemEvent& event) {
    using Kind = toolkit::TSystemEvent::Kind;
    switch (event.kind) {
        case Kind::CloseRequest: Close(); break;
        case Kind::Damage: Paint(event.area); break;
        case Kind::Resize: Paint({}); break;
        case Kind::KeyDown: {
            Word key = event.key;
            if (OnKeyDown) OnKeyDown(this, key, event.shift);
            // Alt+F4 closes the window, as the window system's own shortcut does.
            if (key == VK_F4 && (event.shift & ssAlt)) Close();
            break;
        }
        case Kind::Activate:
        case Kind::Deactivate: break;  // the application tracks activation
    }
}

void TForm::FlushCanvas() {
    if (canvas_.drawn.IsEmpty()) return;
    const TRect client{0, 0, ClientWidth(), ClientHeight()};
    const TRect area = Intersect(canvas_.drawn, client);
    canvas_.drawn = {};
    if (!area.IsEmpty()) owner_.System().PresentClient(area);
}

TRect TForm::FormCanvas::ClipRect() {
    if (painting) return paintArea;
    return {0, 0, owner_.ClientWidth(), owner_.ClientHeight()};
}

toolkit::TPixels TForm::FormCanvas::Target() { return owner_.owner_.System().ClientPixels(); }

// ---- TApplication ----

TApplication::TApplication(toolkit::TSystem& system, std::string_view programFile)
    : system_(system), title_(TitleFromProgramFile(programFile)) {}

TApplication::~TApplication() {
    // Forms go first: their timers unregister from this application.
    forms_.clear();
}

void TApplication::Run() {
    if (terminated_) return;
    if (mainForm_) system_.ShowMainWindow();
    while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage() {
    toolkit::TSystemEvent event;
    if (system_.PollEvent(event)) {
        Dispatch(event);
    } else {
        Idle();
    }
}

void TApplication::Dispatch(const toolkit::TSystemEvent& event) {
    using Kind = toolkit::TSystemEvent::Kind;
    if (event.kind == Kind::Activate) active_ = true;
    if (event.kind == Kind::Deactivate) active_ = false;
    if (!mainForm_) return;
    Guarded([&] { mainForm_->HandleEvent(event); });
    mainForm_->FlushCanvas();
}

void TApplication::Idle() {
    bool ticked = false;
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        TDXTimer* timer = timers_[i];
        if (!timer->Running()) continue;
        ticked = true;
        Guarded([&] { timer->Tick(); });
    }
    if (ticked) {
        if (mainForm_) mainForm_->FlushCanvas();
        return;  // a running timer keeps the loop busy: no waiting for the next event
    }
    toolkit::TSystemEvent event;
    system_.WaitEvent(event);
    Dispatch(event);
}

void TApplication::ShowException(const std::exception& error) {
    const auto* raised = dynamic_cast<const toolkit::Exception*>(&error);
    ShowBox(ErrorBoxText(error.what()), toolkit::TMessageIcon::Stop, raised ? raised->Detail() : std::string());
}

void TApplication::ShowMessage(const std::string& text, const std::string& detail) {
    ShowBox(text, toolkit::TMessageIcon::NoIcon, detail);
}

void TApplication::ShowBox(const std::string& message, toolkit::TMessageIcon icon, const std::string& detail) {
    const std::string caption = toolkit::BoxText(title_), text = toolkit::BoxText(message);
    // Also on standard error, so that one who started the game from a terminal can copy it.
    std::fputs(toolkit::BoxLine(caption, text).c_str(), stderr);
    if (!detail.empty()) std::fputs(toolkit::BoxLine(caption, toolkit::BoxText(detail)).c_str(), stderr);
    std::fflush(stderr);
    // The box's own modal loop: the main window is repainted, but gets no keys and no timer
    // ticks until the box is dismissed.
    system_.MessageBox(caption, text, icon, [this](const toolkit::TSystemEvent& event) { ServeWhileModal(event); });
}

void TApplication::ServeWhileModal(const toolkit::TSystemEvent& event) {
    using Kind = toolkit::TSystemEvent::Kind;
    switch (event.kind) {
        case Kind::Damage:
        case Kind::Resize:
        case Kind::Activate:
        case Kind::Deactivate: Dispatch(event); break;
        case Kind::KeyDown:
        case Kind::CloseRequest: break;  // the box has them
    }
}

namespace toolkit {

std::string TitleFromProgramFile(std::string_view programFile) {
    const auto slash = programFile.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? programFile : programFile.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (std::size_t i = 1; i < title.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        if (c < 0x80) title[i] = static_cast<char>(std::tolower(c));
    }
    return title;
}

std::string ErrorBoxText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

}  // namespace toolkit
