// The application object with its message loop, the main window class and the frame timer.
//
// Takes:   a backend's system interface (system.h): window, events, presenting, message box.
// Gives:   TApplication, TForm and TDXTimer as the game's unit uses them: creation, OnCreate,
//          OnKeyDown, OnPaint, a frame timer ticking at every idle step, ShowMessage.
// Holds:   the forms an application made, and each form's back buffer (TBitmap).
// Reads:   no file itself; the game's handlers read theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/forms/system.h"
#include "toolkit/pictures/graphics.h"
#include "toolkit/pictures/types.h"

class TApplication;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TDXTimerEvent = std::function<void(TObject* Sender, int LagCount)>;

// The frame timer: ticks from the application's idle step, never from a system timer.
class TDXTimer : public TObject {
public:
    explicit TDXTimer(TApplication& owner);
    ~TDXTimer() override;

    bool ActiveOnly = true;
    bool Enabled = true;
    int Interval = 1000;  // least milliseconds between ticks; 0 ticks at every idle step
    TDXTimerEvent OnTimer;

    // TApplication's idle step: whether the timer runs now, and one tick of it.
    bool Running() const;
    void Tick();

private:
    TApplication& owner_;
    std::uint32_t lastTick_ = 0;
};

namespace toolkit {

// The stored description a window is created from.
struct TFormDescription {
    int Left = 0;
    int Top = 0;
    int Width = 0;  // outer size, frame included
    int Height = 0;
    std::string Caption;
    TColor Color = clBtnFace;
};

}  // namespace toolkit

class TForm : public TObject {
public:
    TForm(TApplication& owner, const toolkit::TFormDescription& description);

    TNotifyEvent OnCreate;
    TNotifyEvent OnPaint;
    TKeyEvent OnKeyDown;

    const std::string& Caption() const { return caption_; }
    TColor Color() const { return color_; }
    // Setting the colour also sets the canvas brush.
    void SetColor(TColor color);
    int ClientWidth() const;
    int ClientHeight() const;
    TCanvas& Canvas() { return canvas_; }
    TApplication& Application() { return owner_; }
    // Closing the main window ends the application.
    void Close();

    // TApplication: runs OnCreate, hands an event to the handlers, puts drawing on screen.
    void DoCreate();
    void HandleEvent(const toolkit::TSystemEvent& event);
    void FlushCanvas();

private:
    class FormCanvas : public TCanvas {
    public:
        explicit FormCanvas(TForm& owner) : owner_(owner) {}
        TRect ClipRect() override;
        bool painting = false;
        TRect paintArea;  // the damaged area while OnPaint runs
        TRect drawn;      // drawn since the last flush

    protected:
        toolkit::TPixels Target() override;
        void Changed(const TRect& r) override { drawn = toolkit::Union(drawn, r); }

    private:
        TForm& owner_;
    };

    void Paint(const TRect& area);

    TApplication& owner_;
    std::string caption_;
    TColor color_ = clBtnFace;
    FormCanvas canvas_;
};

class TApplication {
public:
    // programFile: the program file's name, from which the title is made.
    TApplication(toolkit::TSystem& system, std::string_view programFile);
    ~TApplication();

    void Initialize() {}
    // Makes a form, stores it in reference, then runs its OnCreate; an error out of OnCreate
    // is shown in the error box and creation goes on. The first form is the main window.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>(*this);
        reference = form.get();
        TForm& created = *form;
        forms_.push_back(std::move(form));
        if (!mainForm_) mainForm_ = &created;
        Guarded([&] { created.DoCreate(); });
        created.FlushCanvas();
    }
    // Shows the main window and runs the message loop until Terminate.
    void Run();
    // One step of the loop: hand one waiting event to its handler, or else run the idle step.
    void HandleMessage();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    const std::string& Title() const { return title_; }
    TForm* MainForm() { return mainForm_; }
    // Whether one of the application's windows has the input focus.
    bool Active() const { return active_; }

    // The standard error box: stop icon, OK, the title as caption; a toolkit::Exception's
    // detail, when it has one, is one more line for standard error only.
    void ShowException(const std::exception& error);
    // A modal message: no icon, OK, the title as caption. A detail that is not empty is one
    // more line for standard error only, after the box's own.
    void ShowMessage(const std::string& text, const std::string& detail = {});

    toolkit::TSystem& System() { return system_; }
    void AddTimer(TDXTimer* timer) { timers_.push_back(timer); }
    void RemoveTimer(TDXTimer* timer) { std::erase(timers_, timer); }

private:
    template <class F>
    void Guarded(F&& step) {
        try {
            step();
        } catch (const std::exception& error) {
            ShowException(error);
        }
    }
    void ShowBox(const std::string& message, toolkit::TMessageIcon icon, const std::string& detail = {});
    // The main window's events while a box is open: paint requests and activation only.
    void ServeWhileModal(const toolkit::TSystemEvent& event);
    void Dispatch(const toolkit::TSystemEvent& event);
    void Idle();

    toolkit::TSystem& system_;
    std::string title_;
    bool active_ = true;  // counts as active from the start
    bool terminated_ = false;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    std::vector<TDXTimer*> timers_;
};

namespace toolkit {

// The application's title from its program file: no directory, cut before the first full
// stop, every character after the first in lower case.
std::string TitleFromProgramFile(std::string_view programFile);
// The error box's text: a full stop is added when the last character sorts after ".".
std::string ErrorBoxText(std::string message);

}  // namespace toolkit
