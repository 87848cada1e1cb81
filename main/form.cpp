// Starting the game, and the main window: its stored description, creation and painting.
#include "main/main.h"

#include <cstdio>
#include <exception>

// Null until CreateForm is given it to fill, and null again once that window is destroyed.
TForm1* Form1 = nullptr;

namespace {

const toolkit::TFormDescription& StoredDescription() {
    // Built at the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const toolkit::TFormDescription description{278, 161, 648, 507, "Quarnby", clBtnFace};
    return description;
}

}  // namespace

int RunGame(toolkit::TSystem& system, std::string_view programFile) {
    try {
        TApplication Application(system, programFile);
        Application.Initialize();  // has nothing to do, but the game's start-up calls it first
        Application.CreateForm(Form1);
        Application.Run();
        return 0;
    } catch (const std::exception& error) {
        // Application is already destroyed when this handler runs, so the title is made again from
        // programFile.
        PrintErrorLine(toolkit::TitleFromProgramFile(programFile), error.what());
        return 1;
    }
}

void PrintErrorLine(std::string_view name, std::string_view text) {
    // The lengths are passed along because a string_view need not end in a NUL.
    std::fprintf(stderr, "%.*s: %.*s\n", int(name.size()), name.data(), int(text.size()), text.data());
}

TForm1::TForm1(TApplication& Owner) : TForm(Owner, StoredDescription()), DXTimer(Owner) {
    DXTimer.ActiveOnly = true;
    DXTimer.Enabled = true;
    DXTimer.Interval = 0;
    // This handler and those below capture this, so they hold only while the form stays at its
    // address.
    DXTimer.OnTimer = [this](TObject* Sender, int LagCount) { DXTimerTimer(Sender, LagCount); };
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnPaint = [this](TObject* Sender) { FormPaint(Sender); };
    OnKeyDown = [this](TObject* Sender, Word& Key, TShiftState Shift) { FormKeyDown(Sender, Key, Shift); };
}

TForm1::~TForm1() {
    // Compared first, so that destroying another form would leave the main window's pointer alone.
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate(TObject* /*Sender*/) { LoadWorld(); }

void TForm1::FormPaint(TObject* /*Sender*/) { Form1->Canvas().FillRect(Form1->Canvas().ClipRect()); }
