/*
 * Loads the picture paths of a waiting animation from the layout and hands them to an image
 * control, one per call. Read has to run first, as it fills the map and the counters that
 * ShowNextFrame steps through.
 */
#include "pages/WaitingAnimation.h"

#include "foundation/script/ScriptManager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

namespace {

constexpr const WCHAR* kFiles = u"STRINGS/WAITING_ANIMATION_FILES";

// Reads leading digits only: "12ms" gives 12, "-5" gives 0. The bound is tested before a digit is
// added, so the largest result is 999999 and the int cannot overflow.
int Number(const WCHAR* text) {
  int value = 0;
  for (const WCHAR* p = text; *p >= u'0' && *p <= u'9' && value < 100000; ++p) value = value * 10 + (*p - u'0');
  return value;
}

}  // namespace

void CWaitingAnimation::Read(CKW3UIManager& ui) {
  m_mapFrames.clear();
  m_nFrame = 0;
  m_nFrameCount = 0;
  WCHAR szValue[1024] = {};
  if (ui.GetDlgAttrData(u"count", szValue, kFiles, 1024) != 0) szValue[0] = 0;
  const int count = Number(szValue);
  szValue[0] = 0;
  if (ui.GetDlgAttrData(u"time", szValue, kFiles, 1024) != 0) szValue[0] = 0;
  m_nTime = static_cast<UINT>(Number(szValue));
  for (int i = 0; i < count; ++i) {
    const std::u16string path = plat::Format(u"%s/FILE[%d]", kFiles, i);
    WCHAR szFile[1024] = {};
    // A missing file leaves no gap in the keys: without FILE[1], FILE[2] is stored as frame 1.
    if (ui.GetDlgData(path.c_str(), szFile, 1024) != 0 || !szFile[0]) continue;
    WCHAR szExpanded[1024] = {};
    if (g_ScriptManager.ChangeString(szFile, szExpanded, 1024) != 0) plat::CopyTruncate(szExpanded, 1024, szFile);
    m_mapFrames[m_nFrameCount++] = szExpanded;
  }
}

void CWaitingAnimation::ShowNextFrame(CKW3Image& image) {
  if (m_nFrameCount <= 0) return;
  if (m_nFrame >= m_nFrameCount) m_nFrame = 0;
  const auto it = m_mapFrames.find(m_nFrame);
  if (it != m_mapFrames.end() && image.GetSafeHwnd()) image.SetImage(it->second.c_str());
  if (++m_nFrame >= m_nFrameCount) m_nFrame = 0;
}
