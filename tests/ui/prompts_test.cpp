/*
 * Checks the prompts and the console by what a simulated machine records: the writes with their
 * colours, the key bytes read and the answer returned. Most prompt cases are tables run through
 * one shared checker, which sets up a new bench with scripted keys and then asks. The bench has to
 * exist before a ui call, since those calls are given no machine. Comparing the bytes read as well
 * as the answer shows a prompt that takes too few or too many.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/console_bench.h"
#include "ui/console.h"
#include "ui/prompts.h"

namespace {

using Bench = testsupport::ConsoleBench;
using testsupport::Writes;
using ui::Interaction;

constexpr Interaction kAsk = Interaction::kAsk;

constexpr int kNormal = 15;
// KeysRead shows this for a read made after the scripted keys have run out.
constexpr int kEndOfInput = -1;
const std::string kUpdateNow = "Do you wish to update BIOS now? ([Y]/N): ";
const std::string kEraseNow = "Do you wish to erase BIOS now? ([Y]/N): ";
const std::string kReboot =
    "Changes will take effect after reboot.\n\nDo you wish to reboot now? (Y/[N]): ";
const std::string kHitToExit = "\nHit any key to exit ...\n ";
const std::string kHitToContinue = "\nHit any key to continue ... ";

// One prompt call and what it must leave behind. keys is the script for the waits, typeAhead what
// was pressed before the prompt; both take escapes, so \x00 is byte 0. keysRead lists dropped
// bytes as well as the one that answers.
struct QuestionCase {
  const char* label;
  std::function<bool()> ask;
  std::string keys;
  std::string typeAhead;
  bool answer;
  Writes writes;
  std::vector<int> keysRead;
};

void Check(const std::vector<QuestionCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " keys \"" + c.keys + "\" typed ahead \"" + c.typeAhead +
                 "\"");
    Bench bench(c.keys, c.typeAhead);
    EXPECT_EQ(c.ask(), c.answer);
    EXPECT_EQ(bench.ConsoleWrites(), c.writes);
    EXPECT_EQ(bench.KeysRead(), c.keysRead);
  }
}

// The letter in brackets is what Enter means: yes for update, no for reboot. When the input ends
// both answer no, so a run out of keys does not go on to update; the question reads the end twice
// before it gives up.
TEST(Prompts, YesNoQuestionsTakeYNAndEnterAndIgnoreOtherKeys) {
  const auto update = [] { return ui::ConfirmUpdate(1, 0, kAsk); };
  const auto reboot = [] { return ui::FinalPrompt(true, kAsk); };
  const Writes updateYes = {{kNormal, kUpdateNow}, {kNormal, "Y\n\n"}};
  const Writes updateNo = {{kNormal, kUpdateNow}, {kNormal, "N\n\n"}};
  const Writes rebootYes = {{kNormal, kReboot}, {kNormal, "Y\n\n"}};
  const Writes rebootNo = {{kNormal, kReboot}, {kNormal, "N\n\n"}};
  // Reading stops at the answer: x\rY at the reboot question reads 'x' and 13, answers no and
  // leaves the Y unread.
  Check({
      {"update", update, "\\r", "", true, updateYes, {13}},
      {"update", update, "y", "", true, updateYes, {'y'}},
      {"update", update, "Y", "", true, updateYes, {'Y'}},
      {"update", update, "n", "", false, updateNo, {'n'}},
      {"update", update, "N", "", false, updateNo, {'N'}},
      {"update",
       update,
       "\\e5 x\\x00;q\\r",
       "",
       true,
       updateYes,
       {27, '5', ' ', 'x', 0, ';', 'q', 13}},
      {"update", update, "\\e\\e", "", false, updateNo, {27, 27, kEndOfInput, kEndOfInput}},
      {"update", update, "", "", false, updateNo, {kEndOfInput, kEndOfInput}},
      {"erase",
       [] { return ui::ConfirmErase(1, 0, kAsk); },
       "n",
       "",
       false,
       {{kNormal, kEraseNow}, {kNormal, "N\n\n"}},
       {'n'}},
      // Enter means no at the reboot question.
      {"reboot", reboot, "\\r", "", false, rebootNo, {13}},
      {"reboot", reboot, "y", "", true, rebootYes, {'y'}},
      {"reboot", reboot, "x\\rY", "", false, rebootNo, {'x', 13}},
      {"reboot", reboot, "", "", false, rebootNo, {kEndOfInput, kEndOfInput}},
  });
}

TEST(Prompts, KeysTypedAheadDoNotAnswer) {
  const Writes updateNo = {{kNormal, kUpdateNow}, {kNormal, "N\n\n"}};
  // Typed-ahead bytes come first in keysRead because a prompt reads and drops them before it
  // waits. In the first case 'y', 'y' and 13 would each mean yes, yet the 'n' that follows
  // answers, so the result is false.
  Check({
      {"update",
       [] { return ui::ConfirmUpdate(1, 0, kAsk); },
       "n",
       "yy\\r",
       false,
       updateNo,
       {'y', 'y', 13, 'n'}},
      // The keys run out while the type-ahead is thrown away: the answer is N.
      {"update",
       [] { return ui::ConfirmUpdate(1, 0, kAsk); },
       "",
       "y",
       false,
       updateNo,
       {'y', kEndOfInput, kEndOfInput}},
      {"exit",
       [] { return ui::FinalPrompt(false, kAsk); },
       "k",
       "ab",
       false,
       {{kNormal, kHitToExit}},
       {'a', 'b', 'k'}},
      {"pause",
       [] { return ui::PauseBetweenCards(kAsk); },
       "k",
       "a",
       true,
       {{kNormal, kHitToContinue}, {kNormal, "\n\n"}},
       {'a', 'k'}},
  });
}

// With one card the question says "now"; with more it names the index, counted from 0, so the last
// of three cards is card 2. The 12-card case gives an index of two digits.
TEST(Prompts, SeveralCardsAreAskedAboutByIndex) {
  const struct {
    bool (*ask)(int, int, Interaction);
    int cardCount;
    int cardIndex;
    std::string question;
  } cases[] = {
      {ui::ConfirmUpdate, 2, 0, "Do you wish to update BIOS on card 0? ([Y]/N): "},
      {ui::ConfirmUpdate, 3, 2, "Do you wish to update BIOS on card 2? ([Y]/N): "},
      {ui::ConfirmErase, 2, 1, "Do you wish to erase BIOS on card 1? ([Y]/N): "},
      {ui::ConfirmErase, 12, 10, "Do you wish to erase BIOS on card 10? ([Y]/N): "},
      {ui::ConfirmErase, 1, 0, kEraseNow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    Bench bench("\\r");
    EXPECT_TRUE(c.ask(c.cardCount, c.cardIndex, kAsk));
    EXPECT_EQ(bench.ConsoleWrites(), (Writes{{kNormal, c.question}, {kNormal, "Y\n\n"}}));
  }
}

// The result does not depend on the key: the exit wait gives false and the pause true, even at the
// end of input. The exit wait reads that end once, the pause twice.
TEST(Prompts, KeyWaitsTakeOneKeyOrEndAtTheEndOfInput) {
  Check({
      {"exit",
       [] { return ui::FinalPrompt(false, kAsk); },
       "q",
       "",
       false,
       {{kNormal, kHitToExit}},
       {'q'}},
      {"exit",
       [] { return ui::FinalPrompt(false, kAsk); },
       "",
       "",
       false,
       {{kNormal, kHitToExit}},
       {kEndOfInput}},
      // A reboot is never the answer to a key wait, not even a Y.
      {"exit",
       [] { return ui::FinalPrompt(false, kAsk); },
       "y",
       "",
       false,
       {{kNormal, kHitToExit}},
       {'y'}},
      {"pause",
       [] { return ui::PauseBetweenCards(kAsk); },
       "\\r",
       "",
       true,
       {{kNormal, kHitToContinue}, {kNormal, "\n\n"}},
       {13}},
      {"pause",
       [] { return ui::PauseBetweenCards(kAsk); },
       "",
       "",
       true,
       {{kNormal, kHitToContinue}, {kNormal, "\n\n"}},
       {kEndOfInput, kEndOfInput}},
  });
}

// A function or cursor key comes as 0 and its scan code: one key, never a letter. Shift+F6 is
// 0, 0x59 ('Y'), F10 is 0, 0x44, Alt+N is 0, 0x31; the scan codes of 'Y', 'N' and Enter are tried.
TEST(Prompts, AnExtendedKeyIsOneIgnoredKey) {
  const auto update = [] { return ui::ConfirmUpdate(1, 0, kAsk); };
  const auto erase = [] { return ui::ConfirmErase(2, 1, kAsk); };
  const auto reboot = [] { return ui::FinalPrompt(true, kAsk); };
  const Writes updateYes = {{kNormal, kUpdateNow}, {kNormal, "Y\n\n"}};
  const Writes updateNo = {{kNormal, kUpdateNow}, {kNormal, "N\n\n"}};
  const Writes rebootNo = {{kNormal, kReboot}, {kNormal, "N\n\n"}};
  const Writes rebootYes = {{kNormal, kReboot}, {kNormal, "Y\n\n"}};
  // In the second case the pairs of 0 with 'Y', 'y', 13 and 'N' are dropped whole, and the lone 13
  // answers yes. Taking a second byte for a key would end the question at the first 'Y', with the
  // rest unread.
  Check({
      {"update", update, "\\x00\\x59n", "", false, updateNo, {0, 0x59, 'n'}},
      {"update",
       update,
       "\\x00Y\\x00y\\x00\\r\\x00N\\r",
       "",
       true,
       updateYes,
       {0, 'Y', 0, 'y', 0, 13, 0, 'N', 13}},
      {"update", update, "\\x00\\x4ey", "", true, updateYes, {0, 0x4e, 'y'}},
      {"erase",
       erase,
       "\\x00\\x31\\x00\\x44N",
       "",
       false,
       {{kNormal, "Do you wish to erase BIOS on card 1? ([Y]/N): "}, {kNormal, "N\n\n"}},
       {0, 0x31, 0, 0x44, 'N'}},
      // The keys end between the two bytes: the end of input answers, as it does anywhere.
      {"update", update, "\\x00", "", false, updateNo, {0, kEndOfInput, kEndOfInput}},
      {"reboot", reboot, "\\x00\\x59\\r", "", false, rebootNo, {0, 0x59, 13}},
      {"reboot", reboot, "\\x00\\x59y", "", true, rebootYes, {0, 0x59, 'y'}},
      // A key wait takes the whole extended key as its key and leaves no scan code behind.
      {"exit",
       [] { return ui::FinalPrompt(false, kAsk); },
       "\\x00\\x59",
       "",
       false,
       {{kNormal, kHitToExit}},
       {0, 0x59}},
      {"pause",
       [] {
         // The pause's own result is dropped; the answer checked is that of the question after it.
         // A 0x59 left over from the pause could pass for a Y there, so the 'n' must be what
         // answers.
         ui::PauseBetweenCards(kAsk);
         return ui::ConfirmUpdate(1, 0, kAsk);
       },
       "\\x00\\x59n",
       "",
       false,
       {{kNormal, kHitToContinue}, {kNormal, "\n\n"}, {kNormal, kUpdateNow}, {kNormal, "N\n\n"}},
       {0, 0x59, 'n'}},
      {"any key",
       [] {
         ui::ReadAnyKey();
         return ui::ConfirmUpdate(1, 0, kAsk);
       },
       "\\x00\\x59n",
       "",
       false,
       {{kNormal, kUpdateNow}, {kNormal, "N\n\n"}},
       {0, 0x59, 'n'}},
  });
}

// Unattended, erase, update and pause return true so that the run can go on, while both final
// prompts return false, so no reboot is requested.
TEST(Prompts, NonInteractiveAsksNothing) {
  const struct {
    const char* label;
    std::function<bool()> ask;
    bool answer;
  } cases[] = {
      {"erase", [] { return ui::ConfirmErase(2, 1, Interaction::kUnattended); }, true},
      {"update", [] { return ui::ConfirmUpdate(1, 0, Interaction::kUnattended); }, true},
      {"reboot", [] { return ui::FinalPrompt(true, Interaction::kUnattended); }, false},
      {"exit", [] { return ui::FinalPrompt(false, Interaction::kUnattended); }, false},
      {"pause", [] { return ui::PauseBetweenCards(Interaction::kUnattended); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Keys are on hand both ways: a prompt that read or dropped one would show in KeysRead, and a
    // 'y' taken at the reboot question would turn its false into true.
    Bench bench("y", "n");
    EXPECT_EQ(c.ask(), c.answer);
    EXPECT_TRUE(bench.ConsoleWrites().empty());
    EXPECT_TRUE(bench.KeysRead().empty());
  }
}

TEST(Console, WritesInTwoColoursAndOpensMode3) {
  Bench bench;
  EXPECT_TRUE(ui::ConsoleOpen());
  ui::ShowHeading("Heading");
  ui::ShowError("Bad\n");
  ui::ShowText("Fine");
  ui::ConsoleClose();
  EXPECT_EQ(bench.ConsoleWrites(),
            (Writes{{15, "Heading"}, {15, "\n\n"}, {12, "Bad\n"}, {15, "Fine"}}));

  // The texts are checked above, so just clears and mode changes are kept; their order matters,
  // with the clear before mode 3 and mode -1 last.
  std::vector<std::string> screenEvents;
  for (const auto& event : bench.machine().events().Events()) {
    const std::string ev = event["ev"];
    if (ev == "clear")
      screenEvents.push_back("clear");
    if (ev == "mode")
      screenEvents.push_back("mode " + std::to_string(event["mode"].get<int>()));
  }
  EXPECT_EQ(screenEvents, (std::vector<std::string>{"clear", "mode 3", "mode -1"}));
  // Read after ConsoleClose, so the text has to outlast the last mode change. The heading's two
  // newlines leave row 1 blank, which puts "Bad" on row 2 and "Fine" on row 3.
  EXPECT_EQ(bench.machine().screen().Row(0), "Heading");
  EXPECT_EQ(bench.machine().screen().ColourAt(2, 0), 12);
  EXPECT_EQ(bench.machine().screen().ColourAt(3, 0), 15);
}

}  // namespace
