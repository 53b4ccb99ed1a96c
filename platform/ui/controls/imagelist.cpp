/*
 * Keeps lists of icons of one size behind handles in a table shared by the whole process. Adding
 * an icon draws a copy at the list's size, and the list owns that copy until it is replaced or the
 * list is destroyed, so the caller keeps its own icon. A handle is looked up first, and an unknown
 * one makes the call fail or count 0. The icons are guarded by the list's mutex, while the size is
 * fixed before the handle exists.
 */
#include <vector>

#include "platform/base/handles.h"
#include "platform/ui/controls/control.h"

namespace {

struct ImageList {
  int cx = 16, cy = 16;
  std::mutex m;
  std::vector<HICON> icons;  // copies at the list's size, owned by the list
};

plat::HandleTable<ImageList>& Lists() {
  static auto* t = new plat::HandleTable<ImageList>(0x00050010);
  return *t;
}

// A copy of an icon at a size, drawn through a bitmap.
HICON Copy(HICON icon, int cx, int cy) {
  if (!plat::gfx::IconSize(icon)) return 0;
  const HDC screen = GetDC(0);
  const HDC mem = CreateCompatibleDC(screen);
  // Starts out fully transparent, so pixels that the icon does not draw stay transparent in the
  // copy.
  std::vector<std::uint32_t> clear(static_cast<std::size_t>(cx) * cy, 0);
  const HBITMAP bmp = plat::gfx::CreateBitmapFromArgb(cx, cy, clear.data());
  const HGDIOBJ old = SelectObject(mem, bmp);
  DrawIconEx(mem, 0, 0, icon, cx, cy, 0, 0, DI_NORMAL);
  // The bitmap must leave the device context before it is deleted, since a selected bitmap cannot
  // be.
  SelectObject(mem, old);
  std::vector<std::uint32_t> argb(clear.size(), 0);
  if (auto s = plat::gfx::BitmapSurface(bmp)) {
    for (int y = 0; y < cy; ++y) {
      for (int x = 0; x < cx; ++x) argb[static_cast<std::size_t>(y) * cx + x] = s->Argb(x, y).value_or(0);
    }
  }
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(0, screen);
  return plat::gfx::CreateIconFromArgb(cx, cy, argb.data());
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return 0;
  auto l = std::make_shared<ImageList>();
  l->cx = cx;
  l->cy = cy;
  return Lists().Add(l);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  auto l = Lists().Get(list);
  if (!l) return FALSE;
  // The handle goes first, so later lookups fail, while l keeps the object alive until its icons
  // are destroyed.
  Lists().Remove(list);
  std::lock_guard lock(l->m);
  for (HICON i : l->icons) DestroyIcon(i);
  l->icons.clear();
  return TRUE;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  auto l = Lists().Get(list);
  if (!l) return -1;
  const HICON copy = Copy(icon, l->cx, l->cy);
  if (!copy) return -1;
  std::lock_guard lock(l->m);
  if (index < 0) {
    l->icons.push_back(copy);
    return static_cast<int>(l->icons.size()) - 1;
  }
  if (index >= static_cast<int>(l->icons.size())) {
    // No list owns the copy yet, so it would leak here. An index equal to the count is refused
    // too; only a negative one appends.
    DestroyIcon(copy);
    return -1;
  }
  DestroyIcon(l->icons[static_cast<std::size_t>(index)]);
  l->icons[static_cast<std::size_t>(index)] = copy;
  return index;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }

int ImageList_GetImageCount(HIMAGELIST list) {
  auto l = Lists().Get(list);
  if (!l) return 0;
  std::lock_guard lock(l->m);
  return static_cast<int>(l->icons.size());
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  auto l = Lists().Get(list);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx;
  *cy = l->cy;
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
  auto l = Lists().Get(list);
  if (!l) return FALSE;
  HICON icon;
  {
    std::lock_guard lock(l->m);
    if (index < 0 || index >= static_cast<int>(l->icons.size())) return FALSE;
    icon = l->icons[static_cast<std::size_t>(index)];
  }
  return DrawIconEx(dc, x, y, icon, l->cx, l->cy, 0, 0, DI_NORMAL);
}
