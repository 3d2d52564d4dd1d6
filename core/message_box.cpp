/*
 * Describes each message box kind through a table of icon, default caption and buttons, shows
 * boxes through a replaceable MessageBoxUi and turns the chosen button into an answer letter.
 * Without an installed UI, a headless one writes each box to standard error and answers from
 * SetHeadlessAnswer, or else from TESSALY_ANSWER, which is read again for every box. Status codes
 * become a text, a box kind and a caption for ShowError. ScopedMessageBoxUi puts back the UI it
 * replaced when it ends.
 */
#include "core/message_box.h"

#include <string>

#include "core/messages.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/encoding.h"
#include "platform/env.h"
#include "platform/environment.h"

namespace tessaly {
namespace {

struct KindInfo {
  BoxIcon icon;
  // The message number used when the caller gives no caption.
  int caption;  // message number
  bool ok, cancel, retry, yes, no;
};

// Rows are indexed by the integer value of BoxKind, so their order must follow the enum; the
// static_assert checks only their count.
constexpr KindInfo kKinds[] = {
    {BoxIcon::kInformation, 14, true, false, false, false, false},
    {BoxIcon::kWarning, 12, true, false, false, false, false},
    {BoxIcon::kInformation, 14, true, true, false, false, false},
    {BoxIcon::kStop, 13, true, false, false, false, false},
    {BoxIcon::kStop, 12, false, true, true, false, false},
    {BoxIcon::kInformation, 14, false, false, false, true, true},
    {BoxIcon::kInformation, 14, false, true, false, true, true},
};
static_assert(sizeof kKinds / sizeof kKinds[0] == kBoxKindCount);

const KindInfo& Info(BoxKind kind) {
  int k = static_cast<int>(kind);
  // An out-of-range kind reads row 0 instead of reading past the table.
  return kKinds[k >= 0 && k < kBoxKindCount ? k : 0];
}

BoxKind ValidKind(BoxKind kind) {
  int k = static_cast<int>(kind);
  return k >= 0 && k < kBoxKindCount ? kind : BoxKind::kInformation;
}

HeadlessAnswer g_headless_answer = HeadlessAnswer::kFromEnvironment;

HeadlessAnswer EnvironmentAnswer() {
  std::string value = platform::EnvironmentValue("TESSALY_ANSWER");
  const char* env = value.c_str();
  // Only the first letter counts, in either case: Y, S or O answers yes, N no, C cancel, and an
  // empty value or any other letter the safe default.
  switch (*env) {
    case 'Y':
    case 'y':
    case 'S':
    case 's':
    case 'O':
    case 'o':
      return HeadlessAnswer::kYes;
    case 'N':
    case 'n':
      return HeadlessAnswer::kNo;
    case 'C':
    case 'c':
      return HeadlessAnswer::kCancel;
    default:
      return HeadlessAnswer::kSafeDefault;
  }
}

class HeadlessMessageBoxUi : public MessageBoxUi {
 public:
  BoxButton Show(Slice text, Slice caption, BoxKind kind, BoxIcon) override {
    // Writes "[caption]" and the text, each converted from Windows-1252 to UTF-8, to stream 2;
    // nothing is written when there is no such stream, and the icon is ignored.
    std::string out = "[" + platform::Cp1252ToUtf8(caption.view()) + "]\n" +
                      platform::Cp1252ToUtf8(text.view()) + "\n";
    if (platform::File* err = platform::CurrentEnv().StandardStream(2)) {
      (void)err->WriteAt(0, out.data(), out.size());
    }
    return HeadlessButton(kind);
  }
  bool HasMainWindow() const override { return false; }
  // Nothing queues window messages without a window layer.
  void DrainPendingMessages() override {}
};

HeadlessMessageBoxUi g_headless;
// Never null, because InstallMessageBoxUi turns a null UI into the headless one.
MessageBoxUi* g_ui = &g_headless;

}  // namespace

BoxIcon IconOf(BoxKind kind) { return Info(kind).icon; }

bool HasButton(BoxKind kind, BoxButton button) {
  const KindInfo& k = Info(kind);
  switch (button) {
    case BoxButton::kOk:
      return k.ok;
    case BoxButton::kCancel:
      return k.cancel;
    case BoxButton::kRetry:
      return k.retry;
    case BoxButton::kYes:
      return k.yes;
    case BoxButton::kNo:
      return k.no;
  }
  return false;
}

int DefaultCaptionMessage(BoxKind kind) { return Info(kind).caption; }

void InstallMessageBoxUi(MessageBoxUi* ui) { g_ui = ui ? ui : &g_headless; }
MessageBoxUi& CurrentMessageBoxUi() { return *g_ui; }

void SetHeadlessAnswer(HeadlessAnswer answer) { g_headless_answer = answer; }

BoxButton HeadlessButton(BoxKind kind) {
  HeadlessAnswer answer = g_headless_answer == HeadlessAnswer::kFromEnvironment
                              ? EnvironmentAnswer()
                              : g_headless_answer;
  // The buttons to try, most wanted first; every kind has one of the last two.
  BoxButton order[4];
  // For a box with only Yes and No, a cancel answer falls to No; for the row with Cancel and
  // Retry, a yes answer gives Retry.
  switch (answer) {
    case HeadlessAnswer::kYes:
      order[0] = BoxButton::kYes, order[1] = BoxButton::kRetry;
      order[2] = BoxButton::kOk, order[3] = BoxButton::kOk;
      break;
    case HeadlessAnswer::kNo:
      order[0] = BoxButton::kNo, order[1] = BoxButton::kCancel;
      order[2] = BoxButton::kOk, order[3] = BoxButton::kOk;
      break;
    default:
      order[0] = BoxButton::kCancel, order[1] = BoxButton::kNo;
      order[2] = BoxButton::kOk, order[3] = BoxButton::kOk;
      break;
  }
  for (BoxButton b : order) {
    if (HasButton(kind, b)) return b;
  }
  return BoxButton::kCancel;
}

// The UI in place before is saved first, and the destructor puts it back directly, so nested
// scopes must end in reverse order.
ScopedMessageBoxUi::ScopedMessageBoxUi(MessageBoxUi* ui) : previous_(g_ui) {
  InstallMessageBoxUi(ui);
}
ScopedMessageBoxUi::~ScopedMessageBoxUi() { g_ui = previous_; }

BoxButton RecordingMessageBoxUi::Show(Slice text, Slice caption, BoxKind kind, BoxIcon icon) {
  // Every box is recorded, and queued answers are used first in, first out; once they run out the
  // headless rule answers.
  boxes.push_back({text.str(), caption.str(), kind, icon});
  if (answers_.empty()) return HeadlessButton(kind);
  BoxButton b = answers_.front();
  answers_.erase(answers_.begin());
  return b;
}

int AnswerLetter(BoxButton button) {
  // Cancel gives 3 in every language. Yes, Ok and Retry take the first letter of item 1 of message
  // 11, and No that of item 2, so "Yes,No" gives 'Y' and 'N'.
  if (button == BoxButton::kCancel) return 3;
  int item = button == BoxButton::kNo ? 2 : 1;
  Slice letters = Item(Message(11), ',', item);
  // A language file without message 0011 must not make Yes and No alike.
  if (letters.empty()) return item == 1 ? 'Y' : 'N';
  return letters[0];
}

namespace {

BoxButton ShowBox(Slice text, Slice caption, BoxKind kind) {
  kind = ValidKind(kind);
  AreaMark mark;
  // An error slice as text shows its status name, and a missing or error caption becomes the
  // kind's default message.
  if (!text.ok()) text = Slice(StatusName(text.status()));
  if (!caption.ok() || caption.empty()) caption = Message(DefaultCaptionMessage(kind));
  MessageBoxUi& ui = CurrentMessageBoxUi();
  // Pending window messages are drained only when there is no main window.
  if (!ui.HasMainWindow()) ui.DrainPendingMessages();
  BoxButton button = ui.Show(text, caption, kind, IconOf(kind));
  // A window layer answering with a button the box does not have is taken
  // as closing the box.
  if (!HasButton(kind, button))
    button = HasButton(kind, BoxButton::kCancel)
                 ? BoxButton::kCancel
                 : (HasButton(kind, BoxButton::kNo) ? BoxButton::kNo : BoxButton::kOk);
  return button;
}

}  // namespace

int ShowMessageBox(Slice text, Slice caption, BoxKind kind) {
  return AnswerLetter(ShowBox(text, caption, kind));
}

bool AskYesNo(Slice text, Slice caption) {
  return ShowBox(text, caption, BoxKind::kYesNo) == BoxButton::kYes;
}

Slice StatusText(uint16_t code) {
  LastError last = GetLastError();
  // kUndefined stands for the code of the last error.
  if (code == Status::kUndefined) code = last.code;
  AreaMark mark;
  if (code == 0) return mark.Keep(Message(5));
  // Codes from 1 to 120 all show message 8 and never reach the detail.
  if (code <= 120) return mark.Keep(Message(8));
  Slice detail = GetDetail();
  bool has_detail = detail.ok() && !detail.empty();
  if (code == Status::kSilent || code == Status::kBadUserData) {
    return mark.Keep(has_detail ? detail : Slice(StatusName(code)));
  }
  if (code < Status::kTypeMismatch) return mark.Keep(Slice(StatusName(code)));
  // Graver codes read as message 9, then the status name, then the area's name (or its number when
  // the name is empty) in parentheses, then ": " and the detail, all cut to kMaxTextLength.
  std::string text(Message(9).view());
  text += StatusName(code);
  if (last.area != 0) {
    const char* area = ErrorAreaName(last.area);
    text += '(';
    text += *area ? std::string(area) : std::to_string(last.area);
    text += ')';
  }
  if (has_detail) {
    text += ": ";
    text.append(detail.view());
  }
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
  return mark.Keep(Slice::Of(text));
}

bool IsGraveStatus(uint16_t code) {
  // What may have damaged or lost data, or leaves the program unsure of its
  // own state; every other failure is an operation that did not complete.
  switch (code) {
    case Status::kDiskIo:
    case Status::kFileIo:
    case Status::kDiskReadError:
    case Status::kDiskWriteError:
    case Status::kInternalError:
    case Status::kFarHeapInitError:
    case Status::kIndexCmdError:
    case Status::kOutOfMemory:
    case Status::kMemoryAllocError:
    case Status::kMemTestError:
    case Status::kStructMemError:
    case Status::kMemoryLeaks:
    case Status::kMemoryOverflow:
      return true;
    default:
      return false;
  }
}

BoxKind StatusBoxKind(uint16_t code, int* caption) {
  // The checks run in order, and caption must point to writable storage, since each branch writes
  // a message number there.
  if (code == 0) {
    *caption = kCaptionInformation;
    return BoxKind::kInformation;
  }
  if (code < Status::kTypeMismatch) {
    *caption = kCaptionWarning;
    return BoxKind::kWarning;
  }
  if (IsGraveStatus(code)) {
    *caption = kCaptionGrave;
    return BoxKind::kStop;
  }
  *caption = kCaptionNotDone;
  return BoxKind::kWarning;
}

Status ShowError(Status code) {
  // kUndefined is resolved once, so the text and the box kind describe the same code.
  uint16_t shown = code == Status::kUndefined ? GetLastError().code : code.code();
  {
    AreaMark mark;
    Slice text = StatusText(shown);
    int caption = 0;
    BoxKind kind = StatusBoxKind(shown, &caption);
    (void)ShowBox(text, Message(caption), kind);
  }
  // The detail is cleared only after the mark has closed and the box is gone. The shown code is
  // returned for the caller to pass on.
  ClearDetail();
  return shown;
}

}  // namespace tessaly
