// The thumbnail view's image list, thumbnail store, file information and selection.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include "Classes.h"
#include "Forms.h"
#include "Graphics.h"
#include "ImgList.h"
#include "StrUtils.h"
#include "radudizmio.h"
#include "zvioparams.h"
#include "zvmultiparams.h"
#include "zvmview.h"
#include "zvsettings.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewlist_test {

namespace {

// A borderless view on its own form, filled with images named /pics/img0.png, /pics/img1.png and
// so on. The form is the view's owner and deletes it, so View is a plain pointer that must not be
// deleted here and is valid just as long as Form.
struct ListView {
  std::unique_ptr<TForm> Form;
  TRadudizMView* View;
  // The form is made 20 pixels larger than the view each way, so the view keeps its full W by H.
  ListView(Integer Count, Integer W = 400, Integer H = 300) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(W + 20, H + 20);
    View = new TRadudizMView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, W, H);
    // Creates the window handle before the first image goes in, so the inserts already work on a
    // real window.
    View->HandleNeeded();
    for (Integer i = 0; i < Count; ++i) {
      // Index i equals the current count, so each insert appends. Mode 0 leaves the selection
      // alone, which is why a test starts with nothing selected.
      View->InsertImage(i, 0);
      View->SetImageFileName(i, Utf8ToUtf16("/pics/img" + std::to_string(i) + ".png"));
    }
  }
};

void Fill(TZVBitmap& B, Integer W, Integer H, TColor C) { B.AllocateFilled(W, H, C, 255); }

// Gives image I a thumbnail entry in the view's store.
void GiveThumbnail(TRadudizMView& V, Integer I) {
  // The entry is put straight into the image's record without StoreThumbnail, so tests can count
  // store entries cheaply. Call it for an image that has no thumbnail: a second call would
  // overwrite the pointer and leave the old entry in the store, upsetting the counts.
  TZVBitmap b;
  Fill(b, 8, 6, clBlue);
  V.GetMultiBitmap()->GetImageInfo(I)->Thumbnail = V.ThumbnailStore()->AddImage(&b);
}

}  // namespace

// Mode 0 keeps the selection, mode 1 selects the new image if nothing was selected, and mode 2
// selects it in any case. With three images the new one gets index 3, so preselecting 1 yields 1
// under mode 1 and 3 under mode 2.
TEST(MViewList, InsertImageSelectModes) {
  struct Case {
    Integer Preselect, Mode, Selected;
  } cases[] = {
      {-1, 0, -1}, {-1, 1, 3}, {1, 1, 1}, {1, 2, 3}, {-1, 2, 3},
  };
  for (const Case& c : cases) {
    ListView lv(3);
    TRadudizMView& v = *lv.View;
    if (c.Preselect >= 0) v.SelectImage(c.Preselect);
    std::vector<Integer> created;
    // Attached after the constructor has inserted its three images, so the list of created indexes
    // holds the insert below and nothing else.
    v.OnCreateImage = [&](TObject*, Integer idx) { created.push_back(idx); };
    v.InsertImage(99, c.Mode);  // past the end: appended
    EXPECT_EQ(v.GetImageCount(), 4);
    EXPECT_EQ(created, std::vector<Integer>{3});
    EXPECT_EQ(v.SelectedIndex(), c.Selected) << c.Preselect << " " << c.Mode;
  }
  // An image inserted before the selected one moves the selection with its image.
  ListView lv(3);
  lv.View->SelectImage(1);
  lv.View->InsertImage(0, 0);
  // img1.png moves from index 1 to 2 when an image goes in at 0; the selected index has to follow
  // it.
  EXPECT_EQ(lv.View->SelectedIndex(), 2);
  EXPECT_EQ(lv.View->GetImageFileName(2), u"/pics/img1.png");
}

// Each case deletes one of four images and checks index and file name together, because the index
// alone can hide a wrong image. Deleting 0 with 2 selected must give index 1, still img2.png;
// deleting 1 with 1 selected keeps the index but changes the name.
TEST(MViewList, DeleteImageSelectsAgainAndDropsTheThumbnail) {
  struct Case {
    const char* Name;
    Integer Selected, Deleted, Expected;
    WideString ExpectedName;
  } cases[] = {
      {"selected one: the next moves in", 1, 1, 1, u"/pics/img2.png"},
      {"selected last: the new last", 3, 3, 2, u"/pics/img2.png"},
      {"before the selection: same image", 2, 0, 1, u"/pics/img2.png"},
      {"after the selection: same index", 1, 3, 1, u"/pics/img1.png"},
      {"nothing selected", -1, 2, -1, u""},
  };
  for (const Case& c : cases) {
    ListView lv(4);
    TRadudizMView& v = *lv.View;
    if (c.Selected >= 0) v.SelectImage(c.Selected);
    GiveThumbnail(v, c.Deleted);
    // A second thumbnail on the next image, wrapping from 3 to 0, shows that the deletion drops
    // one entry and not its neighbour's.
    GiveThumbnail(v, (c.Deleted + 1) % 4);
    ASSERT_EQ(v.ThumbnailStore()->Count(), 2);
    Integer destroyed = -1;
    v.OnDestroyImage = [&](TObject*, Integer idx) { destroyed = idx; };
    EXPECT_TRUE(v.DeleteImage(c.Deleted, false)) << c.Name;
    EXPECT_EQ(destroyed, c.Deleted);
    EXPECT_EQ(v.ThumbnailStore()->Count(), 1) << c.Name;
    EXPECT_EQ(v.SelectedIndex(), c.Expected) << c.Name;
    // With nothing selected this asks for the name at index -1, which must come back empty.
    EXPECT_EQ(v.GetImageFileName(v.SelectedIndex()), c.ExpectedName) << c.Name;
  }
  ListView lv(2);
  // Index 2 is the first one past the end of a list of two; a refused index returns false.
  EXPECT_FALSE(lv.View->DeleteImage(2, false));
  EXPECT_FALSE(lv.View->DeleteImage(-1, false));
}

// DeleteAllImages empties the list in place, while Clear also exchanges the thumbnail store for a
// new one and empties the icon cache. Both must report a single change, however many images go.
TEST(MViewList, DeleteAllAndClear) {
  ListView lv(3);
  TRadudizMView& v = *lv.View;
  v.SelectImage(2);
  std::vector<Integer> destroyed;
  Integer changed = 0;
  v.OnDestroyImage = [&](TObject*, Integer idx) { destroyed.push_back(idx); };
  v.OnChanged = [&](TObject*) { ++changed; };
  v.DeleteAllImages();
  // Deleting from the end keeps the remaining indexes valid, so the handler sees 2, 1, 0.
  EXPECT_EQ(destroyed, (std::vector<Integer>{2, 1, 0}));
  EXPECT_EQ(v.GetImageCount(), 0);
  EXPECT_EQ(v.SelectedIndex(), -1);
  EXPECT_EQ(changed, 1);

  ListView lc(2);
  TRadudizMView& c = *lc.View;
  // A recognisable size, to be found again after Clear in both the new thumbnail store and the
  // image list: the setting must outlive the stores.
  c.SetImageCacheSize(7);
  GiveThumbnail(c, 0);
  TZVBitmap icon;
  Fill(icon, 16, 16, clRed);
  c.IconCache()->Add(icon, zvmiCannotShow, false, "a.pdf");
  // Kept for comparing addresses; it must not be followed once Clear has run.
  TZVVirtualImageList* before = c.ThumbnailStore();
  changed = 0;
  c.OnChanged = [&](TObject*) { ++changed; };
  c.Clear();
  EXPECT_EQ(c.GetImageCount(), 0);
  EXPECT_NE(c.ThumbnailStore(), before);
  EXPECT_EQ(c.ThumbnailStore()->Count(), 0);
  EXPECT_EQ(c.ThumbnailStore()->MappingLimit, 7);
  EXPECT_EQ(c.ThumbnailStore()->UsesTemporaryFile(), c.GetMultiBitmap()->UseTemporaryFile());
  EXPECT_EQ(c.GetMultiBitmap()->ImageCacheSize(), 7);
  EXPECT_EQ(c.IconCache()->Count(), 0);
  EXPECT_EQ(changed, 1);
}

// The flag chooses between replacing and appending: the one image of the fixture gives way to
// three frames, then the second call brings the count to six. Each frame becomes an image named by
// the file, two colons and a frame number counted from 0.
TEST(MViewList, FillWithFileFrames) {
  ListView lv(1);
  TRadudizMView& v = *lv.View;
  std::string name = std::string(ZV_TEST_DATA_DIR) + "/three_frames.gif";
  std::vector<Integer> added;
  Integer changed = 0;
  v.OnImageAdded = [&](TObject*, Integer idx) { added.push_back(idx); };
  v.OnChanged = [&](TObject*) { ++changed; };
  v.FillWithFileFrames(name, false);
  ASSERT_EQ(v.GetImageCount(), 3);
  EXPECT_EQ(added, (std::vector<Integer>{0, 1, 2}));
  // At least one change for each frame; the exact number is left open.
  EXPECT_GE(changed, 3);
  EXPECT_EQ(Utf16ToUtf8(v.GetImageFileName(2)), name + "::2");
  v.FillWithFileFrames(name, true);
  EXPECT_EQ(v.GetImageCount(), 6);
  // Image 3 is the first appended one, and its frame number starts again at 0.
  EXPECT_EQ(Utf16ToUtf8(v.GetImageFileName(3)), name + "::0");
  // Filling must release every paint lock it takes, or the view would stay unpainted.
  EXPECT_EQ(v.PaintLockCount(), 0);
}

// Each source replaces what the previous one left, so the counts are 2, 3, 1, 1 and 2 and do not
// add up. One Assign raises one change even when it brings several images.
TEST(MViewList, AssignFromEverySourceKind) {
  ListView lv(1);
  TRadudizMView& v = *lv.View;
  TZVBitmap zb;
  Fill(zb, 5, 4, clRed);
  TZVMultiBitmap list;
  list.AppendBitmap(&zb);
  list.AppendBitmap(&zb);
  TBitmap tb;
  tb.SetWidth(3);
  tb.SetHeight(2);
  ListView other(3);
  TImageList images(nullptr);
  images.SetWidth(4);
  images.SetHeight(4);
  TBitmap glyph;
  glyph.SetWidth(4);
  glyph.SetHeight(4);
  images.Add(&glyph, nullptr);
  images.Add(&glyph, nullptr);
  struct Case {
    TObject* Source;
    Integer Count;
  } cases[] = {{&list, 2}, {other.View, 3}, {&zb, 1}, {&tb, 1}, {&images, 2}};
  for (const Case& c : cases) {
    Integer changed = 0;
    v.OnChanged = [&](TObject*) { ++changed; };
    v.Assign(c.Source);
    EXPECT_EQ(v.GetImageCount(), c.Count);
    EXPECT_EQ(changed, 1);
  }
  EXPECT_EQ(v.GetImageWidth(0), 4);  // the image list's, assigned last
  // A string list holds no pictures. The exception is caught by hand so that its text can be
  // checked as well.
  TStringList wrong;
  try {
    v.Assign(&wrong);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unrecognized source");
  }
}

// Attaching an outside list makes the view its owner browser and drops thumbnails that belonged to
// the old list. Attaching null releases the outside list and gives the view a list of its own,
// empty: the two images from the start do not return.
TEST(MViewList, AttachMultiBitmapBothWays) {
  ListView lv(2);
  TRadudizMView& v = *lv.View;
  TZVMultiBitmap outside;
  outside.AppendImage();
  GiveThumbnail(v, 0);
  v.AttachMultiBitmap(&outside);
  EXPECT_EQ(v.GetMultiBitmap(), &outside);
  EXPECT_EQ(outside.OwnerBrowser(), &v);
  EXPECT_EQ(v.GetImageCount(), 1);
  EXPECT_EQ(v.ThumbnailStore()->Count(), 0);
  v.AttachMultiBitmap(nullptr);
  EXPECT_NE(v.GetMultiBitmap(), &outside);
  EXPECT_EQ(outside.OwnerBrowser(), nullptr);
  EXPECT_EQ(v.GetImageCount(), 0);
  EXPECT_EQ(v.GetMultiBitmap()->OwnerBrowser(), &v);
  // An outside list outlives the view, released by it.
  {
    // The inner scope destroys this view while the list lives on, so the checks after it see what
    // the view's end does to a list it does not own.
    ListView w(0);
    w.View->AttachMultiBitmap(&outside);
  }
  EXPECT_EQ(outside.OwnerBrowser(), nullptr);
  EXPECT_EQ(outside.GetCount(), 1);
}

// The file extension decides the kind unless the image's record already says otherwise. Image 4 is
// still named img4.png, yet its stored kind 3 reports 2, as stored kind 2 does. An unregistered
// extension gives 1, and an index past the end gives 0, the same as a picture.
TEST(MViewList, ImageKindByTheRegistry) {
  ListView lv(5);
  TRadudizMView& v = *lv.View;
  v.SetImageFileName(0, u"/a/photo.jpg");
  v.SetImageFileName(1, u"/a/movie.avi");
  v.SetImageFileName(2, u"/a/notes.xyz");
  v.SetImageFileName(3, u"/a/folder");
  v.GetMultiBitmap()->GetImageInfo(3)->Kind = 2;
  v.GetMultiBitmap()->GetImageInfo(4)->Kind = 3;
  EXPECT_EQ(v.GetImageKind(0), 0);
  EXPECT_EQ(v.GetImageKind(1), 0);
  EXPECT_EQ(v.GetImageKind(2), 1);
  EXPECT_EQ(v.GetImageKind(3), 2);
  EXPECT_EQ(v.GetImageKind(4), 2);
  EXPECT_EQ(v.GetImageKind(5), 0);
}

TEST(MViewList, FileInformationIsReadOnceTogether) {
  ListView lv(2);
  TRadudizMView& v = *lv.View;
  Integer calls = 0;
  // Stands in for the file system and counts its calls. It knows img0.png alone; for another name
  // it returns false and leaves the outputs untouched.
  v.FileInfoReader = [&](const std::string& Name, Int64& Size, double& C, double& M) {
    ++calls;
    if (Name != "/pics/img0.png") return false;
    Size = 1234;
    C = 45000.5;
    M = 45001.25;
    return true;
  };
  EXPECT_DOUBLE_EQ(v.GetImageEditDate(0), 45001.25);
  EXPECT_EQ(v.GetImageFileSize(0), 1234);
  EXPECT_DOUBLE_EQ(v.GetImageCreateDate(0), 45000.5);
  // Size and both dates came from one read, whichever was asked for first.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(v.GetImageFileSize(1), -1);
  EXPECT_EQ(v.GetImageCreateDate(1), 0);
  EXPECT_EQ(v.GetImageEditDate(1), 0);
  // A failed read is remembered too: three questions about image 1 add one call, answered with
  // size -1 and dates 0.
  EXPECT_EQ(calls, 2);

  // The file system itself.
  char name[] = "/tmp/mviewinfoXXXXXX";
  // mkstemp creates the file and writes its real name over the X characters, so the array must be
  // writable.
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "12345", 5), 5);
  close(fd);
  ListView real(1);
  real.View->SetImageFileName(0, Utf8ToUtf16(name));
  EXPECT_EQ(real.View->GetImageFileSize(0), 5);
  // Dates are counted in days from 30 December 1899, so 40000 falls in July 2009 and a file made
  // now lies above it.
  EXPECT_GT(real.View->GetImageEditDate(0), 40000);
  EXPECT_GT(real.View->GetImageCreateDate(0), 40000);
  std::remove(name);

  // With DateFromExif the EXIF original date replaces the creation date.
  ListView ex(1);
  ex.View->FileInfoReader = v.FileInfoReader;
  ex.View->SetImageFileName(0, u"/pics/img0.png");
  ex.View->GetMultiBitmap()->GetParams(0)->EXIF_DateTimeOriginal = "2020:01:02 03:04:05";
  // The settings are shared by the whole process, so the flag goes back right after the single
  // read, before the check.
  GetGlobalSettings()->DateFromExif = true;
  double created = ex.View->GetImageCreateDate(0);
  GetGlobalSettings()->DateFromExif = false;
  // The day is 43832 and the time 11045 seconds of 86400, or 0.12784. Without the flag the
  // reader's 45000.5 would be returned.
  EXPECT_NEAR(created, 43832.127835, 1e-5);  // 2 January 2020, 03:04:05
}

// The selected image is worked on through a bitmap the view holds, and edits to it reach the store
// when the image leaves the selection. Both assigning pixels and writing them back must drop the
// image's thumbnail, which would otherwise show the old picture.
TEST(MViewList, PixelsThroughThePlainPathAndTheSelectedBitmap) {
  ListView lv(2);
  TRadudizMView& v = *lv.View;
  TZVBitmap b;
  Fill(b, 20, 10, clGreen);
  GiveThumbnail(v, 1);
  v.AssignImageBitmap(1, &b);
  EXPECT_EQ(v.ThumbnailStore()->Count(), 0);
  EXPECT_EQ(v.GetImageWidth(1), 20);
  EXPECT_EQ(v.GetImageOriginalHeight(1), 10);
  EXPECT_EQ(v.GetImageBitmap(), nullptr);
  v.SelectImage(1);
  TZVBitmap* sel = v.GetImageBitmap();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(v.GetImageBitmap(), sel);  // once per selection
  sel->Fill(clRed);
  // Removing the current image from the selection writes its bitmap back.
  GiveThumbnail(v, 1);
  // The bitmap behind sel is given back here, so sel must not be used from now on.
  v.UnselectImage(1);
  EXPECT_EQ(v.SelectedIndex(), -1);
  EXPECT_EQ(v.ThumbnailStore()->Count(), 0);
  TZVBitmap* again = v.ObtainImageBitmap(1);
  ASSERT_NE(again, nullptr);
  TRGB p;
  again->GetPixel24(0, 0, p);
  // The stored green had red 0, so 255 proves that the edit was written back.
  EXPECT_EQ(p.r, 255);
  v.ReleaseImageBitmap(1, again, false);
}

// Selections made by code stay silent; between BeginUserAction and EndUserAction the same call
// reports the image chosen and the one it replaced.
TEST(MViewSelection, EventsOnlyUnderTheUserActionMark) {
  ListView lv(4);
  TRadudizMView& v = *lv.View;
  v.SetEnableMultiSelect(true);
  std::vector<Integer> selected, deselected;
  v.OnImageSelect = [&](TObject*, Integer i) { selected.push_back(i); };
  v.OnImageDeselect = [&](TObject*, Integer i) { deselected.push_back(i); };
  v.SelectImage(1);
  v.SelectImage(2);
  EXPECT_EQ(v.SelectedIndex(), 2);
  EXPECT_TRUE(selected.empty() && deselected.empty());
  v.BeginUserAction();
  v.SelectImage(3);
  v.EndUserAction();
  EXPECT_EQ(selected, std::vector<Integer>{3});
  EXPECT_EQ(deselected, std::vector<Integer>{2});
}

// One selection is carried through the modes in turn, so each step depends on the state left by
// the one before.
TEST(MViewSelection, AddToggleLeaveOneRangeAndDeselect) {
  ListView lv(6);
  TRadudizMView& v = *lv.View;
  v.SetEnableMultiSelect(true);
  v.SelectImage(1);
  // From here SelectImage toggles an image in or out instead of replacing the selection.
  v.AddToSelection = true;
  v.SelectImage(3);
  EXPECT_EQ(v.SelectedCount(), 2);
  EXPECT_TRUE(v.IsSelected(1) && v.IsSelected(3));
  v.SelectImage(3);  // toggled off
  EXPECT_FALSE(v.IsSelected(3));
  // Toggling off the current image leaves no current one, although image 1 is still selected.
  // Callers must not take an index of -1 for an empty selection.
  EXPECT_EQ(v.SelectedIndex(), -1);
  EXPECT_EQ(v.SelectedCount(), 1);
  v.SetMultiSelectionOptions(zvmoLeaveOneSelected);
  v.SelectImage(1);  // the only one stays
  EXPECT_TRUE(v.IsSelected(1));
  EXPECT_EQ(v.SelectedIndex(), 1);
  v.AddToSelection = false;
  v.SelectRange(4);  // anchor 1
  EXPECT_EQ(v.MultiSelectedImages(), (std::vector<Integer>{1, 2, 3, 4}));
  // The far end of the range becomes current while the anchor stays at 1.
  EXPECT_EQ(v.SelectedIndex(), 4);
  EXPECT_EQ(v.AnchorIndex(), 1);
  v.SelectImage(0);  // replace mode
  EXPECT_EQ(v.SelectedCount(), 1);
  v.DeselectAll();
  EXPECT_EQ(v.SelectedCount(), 0);
  EXPECT_EQ(v.SelectedIndex(), -1);
}

// Without multi-selection SelectAll does nothing, rather than picking one image. With it, the last
// image becomes the current one.
TEST(MViewSelection, SelectAllNeedsMultiSelect) {
  ListView lv(4);
  TRadudizMView& v = *lv.View;
  v.SelectAll();
  EXPECT_EQ(v.SelectedIndex(), -1);
  EXPECT_EQ(v.SelectedCount(), 0);
  v.SetEnableMultiSelect(true);
  v.SelectAll();
  EXPECT_EQ(v.SelectedCount(), 4);
  EXPECT_EQ(v.SelectedIndex(), 3);
  for (Integer i = 0; i < 4; ++i) EXPECT_TRUE(v.IsSelected(i));
}

TEST(MViewList, CheckedCountAndPositions) {
  ListView lv(7);
  TRadudizMView& v = *lv.View;
  v.SetChecked(2, true);
  EXPECT_TRUE(v.IsChecked(2));
  EXPECT_FALSE(v.IsChecked(9));
  // Counted when asked, then kept while the list stays; inserting and deleting count again.
  EXPECT_EQ(v.CheckedCount(), 1);
  v.SetChecked(4, true);
  EXPECT_EQ(v.CheckedCount(), 2);
  v.SetChecked(2, false);
  // Clearing a mark twice must not lower the kept count twice.
  v.SetChecked(2, false);  // unchanged
  EXPECT_EQ(v.CheckedCount(), 1);
  // The checked image moves from 4 to 5; the count must hold across the shift.
  v.InsertImage(0, 0);
  EXPECT_EQ(v.CheckedCount(), 1);
  v.SetChecked(0, true);
  EXPECT_EQ(v.CheckedCount(), 2);
  ASSERT_TRUE(v.IsChecked(5));
  EXPECT_TRUE(v.DeleteImage(5, true));
  EXPECT_EQ(v.CheckedCount(), 1);
  EXPECT_TRUE(v.DeleteImage(0, true));
  EXPECT_EQ(v.CheckedCount(), 0);
  // 400 wide: pitch 104, three columns from x 4.
  v.Relayout(true, false);
  // Three columns end at 4 + 3 x 104 = 316, and a fourth would need 420. Image 4 is therefore in
  // row 1, column 1, at 4 + 104 = 108.
  EXPECT_EQ(v.ColumnsInEffect(), 3);
  EXPECT_EQ(v.GetImageX(4), 108);
  EXPECT_EQ(v.GetImageY(4), 108);
  EXPECT_EQ(v.GetImageRow(4), 1);
  EXPECT_EQ(v.GetImageCol(4), 1);
  EXPECT_EQ(v.GetImageX(99), 0);
  // A text position outside the valid ones raises an exception, unlike an image index past the
  // end, which gives 0 above.
  EXPECT_THROW(v.GetImageText(0, static_cast<TZVMTextPos>(3)), std::exception);
  // A non-empty custom text measures its position; an empty one does not.
  v.StoreImageText(0, zvmtpTop, u"");
  EXPECT_EQ(v.TextHeight(zvmtpTop), 0);
  v.StoreImageText(0, zvmtpTop, u"hello");
  EXPECT_GT(v.TextHeight(zvmtpTop), 2);
}

// The expected hash comes from a separate store instead of a fixed number, so the test checks
// which name is hashed and not the hash function. Mode 0 hashes the file name; mode 2 puts the
// image index and a slash in front, giving 2//pics/img2.png for image 2.
TEST(MViewList, StoredThumbnailsCarrySizeAndNameHash) {
  TZVVirtualImageList probe("P", false);
  TZVBitmap t;
  Fill(t, 10, 8, clBlue);
  TZVVirtualImageEntry* e = probe.AddImage(&t);
  for (Integer mode : {0, 2}) {
    ListView lv(3);
    TRadudizMView& v = *lv.View;
    v.ThumbnailNameMode = mode;
    v.SetStoreType(zvtFastThumb);
    TZVBitmap b;
    Fill(b, 40, 30, clGreen);
    // Assigned before the thumbnail is stored: the entry must record the image's 40 x 30, not the
    // 10 x 8 of the thumbnail.
    v.AssignImageBitmap(2, &b);
    v.StoreThumbnail(2, &t);
    TZVImageInfo* info = v.GetMultiBitmap()->GetImageInfo(2);
    ASSERT_NE(info->Thumbnail, nullptr);
    EXPECT_EQ(info->Image, nullptr);  // fast thumbnails keep only the thumbnail
    EXPECT_EQ(v.ThumbnailStore()->GetOriginalWidth(info->Thumbnail), 40);
    EXPECT_EQ(v.GetImageOriginalHeight(2), 30);
    probe.SetEntryNameHash(e, mode == 2 ? u"2//pics/img2.png" : u"/pics/img2.png");
    EXPECT_EQ(info->Thumbnail->NameHash, e->NameHash) << mode;
  }
  ListView off(1);
  // With caching off, StoreThumbnail must leave the store empty.
  off.View->CacheThumbnails = false;
  off.View->StoreThumbnail(0, &t);
  EXPECT_EQ(off.View->ThumbnailStore()->Count(), 0);
}

// Edits to the selected bitmap bypass the store, so Update has to write them back when an update
// reason is set. It then drops the outdated thumbnail and resets the reason to 0, so a later
// Update does not repeat the work.
TEST(MViewList, ProcessingUpdateWritesBackAndRemakesTheThumbnail) {
  ListView lv(2);
  TRadudizMView& v = *lv.View;
  TZVBitmap b;
  Fill(b, 8, 8, clGreen);
  v.AssignImageBitmap(1, &b);
  v.SelectImage(1);
  v.GetImageBitmap()->Fill(clRed);
  GiveThumbnail(v, 1);
  v.SetUpdateReason(5);
  v.Update();
  EXPECT_EQ(v.ThumbnailStore()->Count(), 0);
  EXPECT_EQ(v.UpdateReason(), 0);
  TZVBitmap* again = v.ObtainImageBitmap(1);
  TRGB p;
  again->GetPixel24(1, 1, p);
  EXPECT_EQ(p.r, 255);
  v.ReleaseImageBitmap(1, again, false);
}

TEST(MViewList, MIOComponentOnDemandAndItsParameters) {
  ListView lv(2);
  TRadudizMView& v = *lv.View;
  EXPECT_FALSE(v.HasMIOComponent());
  Integer progress = 0;
  // Set before the component exists, so creating the component must pass the handler on.
  v.SetOnProgress([&](TObject*, Integer) { ++progress; });
  TRadudizMIO* mio = v.GetMIOComponent();
  ASSERT_NE(mio, nullptr);
  EXPECT_EQ(v.GetMIOComponent(), mio);
  EXPECT_EQ(mio->AttachedMView(), &v);
  EXPECT_EQ(mio->GetMultiBitmap(), v.GetMultiBitmap());
  ASSERT_TRUE(mio->OnProgress);
  mio->OnProgress(mio, 50);
  EXPECT_EQ(progress, 1);
  // The component and the image list share their parameters: a value set through one is read
  // through the other.
  mio->GetParams(1)->DpiX = 222;
  EXPECT_EQ(v.GetMultiBitmap()->GetParams(1)->DpiX, 222);
  // Clear empties the component's parameters; attaching another list frees the component.
  v.Clear();
  EXPECT_EQ(mio->GetMultiParams()->GetCount(), 0);
  TZVMultiBitmap outside;
  v.AttachMultiBitmap(&outside);
  EXPECT_FALSE(v.HasMIOComponent());
  // The outside list is declared after the view and so is destroyed first; it has to be detached
  // before that.
  v.AttachMultiBitmap(nullptr);
}

namespace {

// Reads the picture through the store's obtain and release pair. The green and blue fills used
// here have red 0 and the red fill has 255, so one sample tells whether an image was filled. The
// image must have a picture, as the pointer is not checked.
Byte RedAt(TRadudizMView& V, Integer I) {
  TZVBitmap* b = V.ObtainImageBitmap(I);
  TRGB p{};
  b->GetPixel24(1, 1, p);
  V.ReleaseImageBitmap(I, b, false);
  return p.r;
}

}  // namespace

// The processor is created on demand and edits the selected bitmap. Each undo entry remembers its
// image, so undoing after the selection has moved must not paint over the image selected now.
TEST(MViewProc, WorksOnTheSelectedImageAndUndoesIntoItsOwnImage) {
  ListView lv(3);
  TRadudizMView& v = *lv.View;
  for (Integer i = 0; i < 3; ++i) {
    TZVBitmap b;
    Fill(b, 8, 8, i == 2 ? clBlue : clGreen);
    v.AssignImageBitmap(i, &b);
  }
  EXPECT_FALSE(v.HasProcComponent());
  TRadudizProc* proc = v.GetProcComponent();
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(v.SelectedIndex(), 0);  // nothing was selected
  EXPECT_EQ(proc->Owner(), &v);
  EXPECT_EQ(proc->AttachedRadudiz(), &v);
  EXPECT_EQ(proc->GetBitmap(), v.GetImageBitmap());

  // The processor follows the selection; its undo entry names the image it changed.
  v.SelectImage(1);
  EXPECT_EQ(v.GetProcComponent(), proc);
  EXPECT_EQ(proc->GetBitmap(), v.GetImageBitmap());
  // TRGB lists blue, green, red, so this fills with red.
  proc->Fill(TRGB{0, 0, 255});
  TZVUndoSource src = zvuUnknown;
  // Starts at a value that is no image index, so an output left unset would show.
  Integer target = -2;
  proc->GetUndoSource(0, src, target);
  EXPECT_EQ(src, zvuImage);
  EXPECT_EQ(target, 1);

  // Undone while another image is selected: the picture goes back into image 1 only, written
  // back to the store, and the view is laid out afresh.
  v.SelectImage(2);
  EXPECT_EQ(RedAt(v, 1), 255);
  // A thumbnail of the filled state, which the undo must drop along with the pixels it shows.
  GiveThumbnail(v, 1);
  Integer layouts = v.RelayoutCount();
  proc->Undo(false);
  EXPECT_EQ(RedAt(v, 1), 0);
  TRGB p{};
  v.GetImageBitmap()->GetPixel24(1, 1, p);
  EXPECT_EQ(p.b, 255);  // the selected image is untouched
  EXPECT_GT(v.RelayoutCount(), layouts);
  EXPECT_EQ(v.ThumbnailStore()->Count(), 0);

  // Undone on the selected image: into the selected bitmap itself.
  v.SelectImage(0);
  v.GetProcComponent()->Fill(TRGB{0, 0, 255});
  // Filling image 0 must leave image 1 as the undo restored it.
  EXPECT_EQ(RedAt(v, 1), 0);
  proc->Undo(true);
  v.GetImageBitmap()->GetPixel24(1, 1, p);
  EXPECT_EQ(p.r, 0);
  // clGreen is half-bright, with a green value of 128.
  EXPECT_EQ(p.g, 128);
}

// The handler runs before the view restores anything, and its Handled flag decides whether the
// view goes on. It is told the direction, the kind of source, the saved object and the image
// index.
TEST(MViewProc, OnUndoRedoCanTakeOverTheRestore) {
  ListView lv(2);
  TRadudizMView& v = *lv.View;
  TZVBitmap b;
  Fill(b, 8, 8, clGreen);
  v.AssignImageBitmap(1, &b);
  struct Call {
    bool IsUndo;
    TZVUndoSource Source;
    TObject* Obj;
    Integer Index;
  };
  std::vector<Call> calls;
  // Captured by reference, so changing it later switches the same handler over.
  bool take = true;
  v.OnUndoRedo = [&](TObject*, bool IsUndo, TZVUndoSource Source, TObject* Obj, Integer Index, bool& Handled) {
    calls.push_back({IsUndo, Source, Obj, Index});
    Handled = take;
  };
  v.SelectImage(1);
  TRadudizProc* proc = v.GetProcComponent();
  proc->Fill(TRGB{0, 0, 255});
  Integer layouts = v.RelayoutCount();
  proc->Undo(false);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].IsUndo);
  EXPECT_EQ(calls[0].Source, zvuImage);
  EXPECT_EQ(calls[0].Index, 1);
  EXPECT_NE(dynamic_cast<TZVBitmap*>(calls[0].Obj), nullptr);
  TRGB p{};
  v.GetImageBitmap()->GetPixel24(1, 1, p);
  EXPECT_EQ(p.r, 255);  // the handler kept it
  // A restore that was taken over must not lay the view out again either.
  EXPECT_EQ(v.RelayoutCount(), layouts);
  // Not taken over: the view restores it.
  take = false;
  // The undo that was taken over left its entry in place, so the single Fill can be undone once
  // more, this time by the view.
  proc->Undo(false);
  EXPECT_EQ(calls.size(), 2u);
  v.GetImageBitmap()->GetPixel24(1, 1, p);
  EXPECT_EQ(p.r, 0);
}

// Four ways to lose the selected image while the processor exists. After each the processor must
// hold the view's current bitmap, which is none, or it would go on using one the view has given
// up.
TEST(MViewProc, NoStaleBitmapAfterTheSelectionIsGone) {
  enum { kDeselect, kUnselect, kAttach, kDeleteAll } kinds[] = {kDeselect, kUnselect, kAttach, kDeleteAll};
  for (auto kind : kinds) {
    ListView lv(2);
    TRadudizMView& v = *lv.View;
    TZVBitmap b;
    Fill(b, 8, 8, clGreen);
    v.AssignImageBitmap(1, &b);
    v.SelectImage(1);
    TRadudizProc* proc = v.GetProcComponent();
    ASSERT_NE(proc->GetBitmap(), nullptr);
    TZVMultiBitmap outside;
    if (kind == kDeselect) v.DeselectAll();
    else if (kind == kUnselect) v.UnselectImage(1);
    else if (kind == kAttach) v.AttachMultiBitmap(&outside);
    else v.DeleteAllImages();
    EXPECT_EQ(proc->GetBitmap(), v.GetImageBitmap()) << kind;
    // Nothing selected: a clear error, not a write into a bitmap given back to the store.
    EXPECT_THROW(proc->Fill(TRGB{0, 0, 255}), EZVException) << kind;
    // The outside list dies before the view at the end of each round, so it is detached first.
    if (kind == kAttach) v.AttachMultiBitmap(nullptr);
  }
}

// Undo here changes an image that is not selected. The state saved for redo must therefore be read
// from image 1 in the store: saving the selected bitmap would make Redo put image 2's blue into
// image 1.
TEST(MViewProc, RedoAfterUndoingAnotherImageKeepsThatImage) {
  ListView lv(3);
  TRadudizMView& v = *lv.View;
  for (Integer i = 0; i < 3; ++i) {
    TZVBitmap b;
    Fill(b, 8, 8, i == 2 ? clBlue : clGreen);
    v.AssignImageBitmap(i, &b);
  }
  v.SelectImage(1);
  TRadudizProc* proc = v.GetProcComponent();
  proc->Fill(TRGB{0, 0, 255});
  v.SelectImage(2);
  // The redo step keeps image 1's filled state, not the selected image's picture.
  proc->Undo(true);
  EXPECT_EQ(RedAt(v, 1), 0);
  proc->Redo(true);
  EXPECT_EQ(RedAt(v, 1), 255);
  TRGB p{};
  v.GetImageBitmap()->GetPixel24(1, 1, p);
  // Image 2 stayed selected throughout and must still be plain blue after both steps.
  EXPECT_EQ(p.b, 255);
  EXPECT_EQ(p.r, 0);
}

}  // namespace zvt_zvmviewlist_test
