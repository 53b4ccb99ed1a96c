// The rich edit view: a licence streamed in from a file, its link raising
// EN_LINK with the right range on a real click, selection, and scrolling.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ui/controls/control.h"
#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;

// Feeds EM_STREAMIN from the FILE pointer carried in the cookie. Returning 0 means no error; the
// end of the data is signalled by a read count of 0, which fread gives at the end of the file.
DWORD FromFile(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* read) {
  *read = static_cast<LONG>(std::fread(buffer, 1, static_cast<std::size_t>(size), reinterpret_cast<std::FILE*>(cookie)));
  return 0;
}

// One EN_LINK notification: the mouse message that caused it and the character range of the link,
// end exclusive.
struct Link {
  UINT msg;
  CHARRANGE range;
};

class RichEditTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    frame.on = [this](Probe&, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
      if (msg != WM_NOTIFY) return std::nullopt;
      const auto* en = reinterpret_cast<const ENLINK*>(lp);
      // Every notification starts with the same header, so the code is checked before the ENLINK
      // fields are used.
      if (en->nmhdr.code == EN_LINK) links.push_back({en->msg, en->chrg});
      return 0;
    };
    rich = Make(RICHEDIT_CLASS, u"", ES_READONLY, 700, 10, 10, 360, 120);
    SendMessage(rich, EM_AUTOURLDETECT, TRUE, 0);
    // Link notifications are sent only when the event mask asks for them; without this line the
    // list of links would stay empty.
    SendMessage(rich, EM_SETEVENTMASK, 0, ENM_LINK);
  }
  // Writes the bytes to a scratch file, streams them in and returns the count the control reports.
  // SendMessage returns only when the reading is finished, so the file can be closed straight
  // after it.
  LRESULT Stream(const std::string& bytes, WPARAM format = SF_RTF) {
    const std::string path = sysroot.scratch() + "/licence.rtf";
    plvtest::WriteHostFile(path, bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EDITSTREAM es{reinterpret_cast<DWORD_PTR>(f), 0, &FromFile};
    const LRESULT n = SendMessage(rich, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&es));
    std::fclose(f);
    Pump();
    return n;
  }
  // Returns the characters from a up to but not including b. The buffer holds 256 units with the
  // terminator, so a range may span at most 255.
  std::u16string Range(LONG a, LONG b) {
    WCHAR buf[256];
    TEXTRANGEW tr{{a, b}, buf};
    SendMessage(rich, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    return buf;
  }
  HWND rich = 0;
  std::vector<Link> links;
};

const char* const kLicence =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red200\\green0\\blue0;}\\f0\\fs20 "
    "\\b Terms\\b0\\par Read the terms at https://example.test/terms, then agree.\\par Second paragraph.}";

TEST_F(RichEditTest, AClickOnALinkRaisesEnLinkWithItsRange) {
  // Counted in characters of the result, not bytes of RTF, with one for each paragraph mark: 5 +
  // 1, then 57 + 1, then 17 makes 81.
  EXPECT_EQ(Stream(kLicence), 81);
  const std::u16string url = u"https://example.test/terms";
  // "Terms" and its paragraph mark take 6 characters and "Read the terms at " another 18, so the
  // address covers 24 to 50.
  const LONG start = 6 + 18;
  EXPECT_EQ(Range(start, start + static_cast<LONG>(url.size())), url);

  POINTL p{};
  SendMessage(rich, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), start + 3);
  // The position is the corner of the character, so the small offsets move the click onto it.
  Click(rich, p.x + 1, p.y + 4);
  std::vector<UINT> buttons;
  for (const auto& l : links) {
    // Moves over the link also notify, and their number does not matter here.
    if (l.msg == WM_MOUSEMOVE) continue;
    buttons.push_back(l.msg);
    EXPECT_EQ(l.range.cpMin, start);
    EXPECT_EQ(l.range.cpMax, start + static_cast<LONG>(url.size())) << "the comma is not part of the address";
  }
  EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

  links.clear();
  SendMessage(rich, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 2);
  Click(rich, p.x + 1, p.y + 4);
  EXPECT_TRUE(links.empty()) << "no link under the pointer";
  // The link is drawn in the link colour, the bold heading in black.
  SendMessage(rich, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), start);
  // Searches a small box, since smoothed glyph edges make it uncertain which pixel has the pure
  // colour.
  bool blue = false;
  for (int dx = 0; dx < 40 && !blue; ++dx) {
    for (int dy = 0; dy < 14 && !blue; ++dy) blue = Pixel(rich, p.x + dx, p.y + dy) == Rgb(RGB(0, 102, 204));
  }
  EXPECT_TRUE(blue);
}

TEST_F(RichEditTest, SelectionAndTheSelectedText) {
  Stream(kLicence);
  CHARRANGE cr{0, 5};
  SendMessage(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
  WCHAR buf[64];
  EXPECT_EQ(SendMessage(rich, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buf)), 5);
  EXPECT_EQ(std::u16string(buf), u"Terms");
  POINTL p{};
  SendMessage(rich, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), 2);
  // Character 2 lies inside the selection, so its background shows the accent colour.
  EXPECT_EQ(Pixel(rich, p.x, p.y + 6), Rgb(plat::ui::controls::kAccent));
  SendMessage(rich, EM_SETSEL, 0, 0);
  CHARRANGE now{};
  SendMessage(rich, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&now));
  EXPECT_EQ(now.cpMax, 0);
  EXPECT_EQ(SendMessage(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(RichEditTest, TheWheelAndTheKeysScrollALongText) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 60; ++i) rtf += "Line " + std::to_string(i) + "\\par ";
  Stream(rtf + "}");
  EXPECT_EQ(SendMessage(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  POINT wheel{100, 60};
  ClientToScreen(rich, &wheel);
  // The wheel distance sits in the high word, negative for down, and the position is in screen
  // coordinates. One notch scrolls three lines.
  SendMessage(rich, WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELONG(wheel.x, wheel.y));
  EXPECT_EQ(SendMessage(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
  // The click comes before the keys, which name no window of their own.
  Click(rich, 100, 60);
  Key(VK_END);
  EXPECT_GT(SendMessage(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 50);
  Key(VK_HOME);
  EXPECT_EQ(SendMessage(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
}

TEST_F(RichEditTest, AFileThatIsNotRtfIsShownAsPlainTextWithItsLinks) {
  // The format is still SF_RTF; the missing RTF header is what makes it plain text. Each line
  // break counts once, 15 + 31 = 46, though the window text below gives it as two characters.
  EXPECT_EQ(Stream("Plain licence.\nSee www.example.test for more.\n"), 46);
  WCHAR buf[128];
  GetWindowText(rich, buf, 128);
  EXPECT_EQ(std::u16string(buf), u"Plain licence.\r\nSee www.example.test for more.\r\n");
  plat::ui::automation::WindowInfo info;
  for (auto& w : plat::ui::automation::ListWindows()) {
    if (w.hwnd == rich) info = w;
  }
  // If the window was not listed, info is still empty and this stops the test before the item is
  // read.
  ASSERT_EQ(info.items.size(), 1u);
  EXPECT_EQ(info.items[0].texts[0], u"www.example.test");
}

}  // namespace
