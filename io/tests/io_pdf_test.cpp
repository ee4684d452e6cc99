// The component's PDF methods: images and a view's layers written, reading through a plug-in.
#include <gtest/gtest.h>
#include <cstring>
#include "../../codecs/tests/pdf_test_support.h"
#include "../../layers/tests/layer_view_fake.h"
#include "StrUtils.h"
#include "io_test_support.h"
#include "zvdict.h"
#include "zvpdf.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

using namespace iotest;


// Finishes counts the end-of-work events of whichever component was passed to Count. The handler
// captures the fixture, so that component must not outlive it; the tests keep theirs as locals.
struct PdfIOFixture : ::testing::Test {
  TTempFolder Dir;
  Integer Finishes = 0;
  // Hooks the counter up without clearing it. A test that measures several operations sets
  // Finishes to 0 itself before each one.
  void Count(TRadudizIO& IO) {
    IO.OnFinishWork = [this](TObject*) { ++Finishes; };
  }
};

namespace {

// An image of four colour blocks, 8 x 4 pixels each.
std::unique_ptr<TZVBitmap> Blocks(TZVPixelFormat Format = zv24RGB) {
  // The pixels are set while the bitmap is 24-bit, as SetPixel24 needs, and any other format is
  // reached by converting at the end.
  auto b = std::make_unique<TZVBitmap>(16, 8, zv24RGB);
  const TRGB colours[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  // The colour index is the block's column plus twice its row: pixel (10, 5) gives 10 / 8 + 2 * (5
  // / 4) = 1 + 2 = 3, which is white.
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 16; ++x) b->SetPixel24(x, y, colours[x / 8 + 2 * (y / 4)]);
  if (Format != zv24RGB) b->ConvertPixelFormat(Format);
  return b;
}

// Passes the channels by name, so the order in which TRGB stores them does not matter, and leaves
// the tolerance for rendering differences to Near.
bool IsBlockColour(const pdftest::TPage& Page, int X, int Y, const TRGB& C) { return Page.Near(X, Y, C.r, C.g, C.b); }

// A view of the tests that also holds layers.
class TLayersView : public TTestView, public TFakeLayerView {
 public:
  explicit TLayersView(TComponent* Owner) : TTestView(Owner) {}
  // Both overrides forward to TTestView, so a call made through any base that declares them ends
  // in the same place.
  void Update() override { TTestView::Update(); }
  void ImageChange(Integer Kind) override { TTestView::ImageChange(Kind); }
};

}  // namespace

// The written file is judged by outside programs that check and render it, so the test is skipped
// where they are not installed. The palette round shows that the save leaves the attached image in
// its own format.
TEST_F(PdfIOFixture, AnImageSavesAsOnePageAndTheUsersImageStaysAsItWas) {
  if (!pdftest::HavePeers()) GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) not installed";
  for (const TZVPixelFormat format : {zv24RGB, zv8p}) {
    SCOPED_TRACE(format);
    auto img = Blocks(format);
    TRadudizIO io(nullptr);
    io.AttachBitmap(img.get());
    Count(io);
    // The counter belongs to the fixture and spans both rounds of the loop, so it starts again
    // here.
    Finishes = 0;
    io.GetParams()->PDF_PaperWidth = 0;  // the page takes the image's size
    io.GetParams()->PDF_Title = "Blocks";
    io.SaveToFile(Dir.WPath("a.pdf"));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_EQ(Finishes, 1);
    EXPECT_EQ(io.GetParams()->FileType, zvfPDF);
    EXPECT_EQ(img->PixelFormat(), format);
    const pdftest::TPage page = pdftest::CheckAndRender(Dir.Path("a.pdf"), "image");
    ASSERT_EQ(page.W, 16);
    ASSERT_EQ(page.H, 8);
    // The samples fall in all four blocks and keep clear of the borders at x = 8 and y = 4, where
    // rendering could blend two colours. They are compared with the image itself, so the palette
    // round is held to its converted colours.
    for (int y : {1, 6})
      for (int x : {2, 5, 10, 13}) EXPECT_TRUE(IsBlockColour(page, x, y, img->GetPixelAsRGB(x, y))) << x << "," << y;
    const std::vector<Byte> raw = ReadFileBytes(Dir.Path("a.pdf"));
    const std::string bytes(raw.begin(), raw.end());
    EXPECT_NE(bytes.find("/Title (Blocks)"), std::string::npos);
    // The stream method writes the same document.
    TMemoryStream s;
    io.SavePDFStream(&s);
    EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 9), "%PDF-1.4\n");
  }
}

// The source here is a view and not a bitmap, and its layers must land on a single page, with one
// finish for the whole save.
TEST_F(PdfIOFixture, AViewOfSeveralLayersDrawsThemOnOnePage) {
  if (!pdftest::HavePeers()) GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) not installed";
  TLayersView view(nullptr);
  view.Image = Blocks();
  auto* base = view.Add<TZVImageLayer>();
  // The base layer spans 40 x 20 in white. It sets the extent that is fitted to the page and the
  // background that the empty spots are checked against.
  base->Bitmap()->AllocateFilled(40, 20, clWhite, 255);
  auto* top = view.Add<TZVImageLayer>();
  top->Bitmap()->AllocateFilled(10, 10, clRed, 255);
  top->SetPosX(20);
  top->SetPosY(5);
  // This layer would cover the whole base, and the red layer too, in blue. If it were drawn
  // despite being hidden, the red and white checks below would fail.
  auto* hidden = view.Add<TZVImageLayer>();
  hidden->Bitmap()->AllocateFilled(40, 20, clBlue, 255);
  hidden->SetVisible(false);
  auto* ellipse = view.Add<TZVShapeLayer>();
  ellipse->SetShape(0);
  ellipse->SetPosX(0), ellipse->SetPosY(0), ellipse->SetWidth(10), ellipse->SetHeight(10);
  ellipse->SetFillColor(clBlue);
  auto* text = view.Add<TZVTextLayer>();
  text->SetPosX(0), text->SetPosY(10), text->SetWidth(20), text->SetHeight(10);
  text->SetText("HH");
  text->Font()->SetSize(6);
  text->Font()->SetColor(clBlack);
  // The page has the layers' 2:1 proportions and no margin, so 80 / 40 and 40 / 20 both give 2 and
  // one scale fits both axes.
  for (TIOParams* p : {&view.Params}) p->PDF_PaperWidth = 80, p->PDF_PaperHeight = 40, p->PDF_PaperMargin = 0;
  TRadudizIO io(nullptr);
  io.SetAttachedRadudiz(&view);
  io.GetParams()->PDF_PaperWidth = 80;
  io.GetParams()->PDF_PaperHeight = 40;
  Count(io);
  io.SaveToFile(Dir.WPath("layers.pdf"));
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(Finishes, 1);
  const pdftest::TPage page = pdftest::CheckAndRender(Dir.Path("layers.pdf"), "layers");
  ASSERT_EQ(page.W, 80);
  ASSERT_EQ(page.H, 40);
  // Layers of 40 x 20 fill a page of 80 x 40 at scale 2: the red layer covers 40..60 x 10..30,
  // the ellipse 0..20 x 0..20, the text 0..40 x 20..40.
  EXPECT_TRUE(page.Near(50, 20, 255, 0, 0));
  EXPECT_TRUE(page.Near(10, 10, 0, 0, 255));  // the ellipse's centre
  EXPECT_TRUE(page.Near(1, 1, 255, 255, 255));  // outside the ellipse, inside its box
  EXPECT_TRUE(page.Near(70, 35, 255, 255, 255));
  // The exact letter shapes depend on the font, so dark pixels are counted within the text's 40 x
  // 20 area. Both red and blue must be low, which keeps out white and also any of the ellipse's
  // blue.
  Integer dark = 0;  // the text layer's letters
  for (int y = 20; y < 40; ++y)
    for (int x = 0; x < 40; ++x) dark += page.At(x, y)[0] < 100 && page.At(x, y)[2] < 100;
  EXPECT_GT(dark, 10);
}

// Covers three outcomes in turn: no reader registered, a file that does not exist, and a reader
// registered for the length of one load.
TEST_F(PdfIOFixture, ReadingNeedsAPlugInAndTheDocumentsPasswordDoesNotStay) {
  auto img = Blocks();
  TRadudizIO io(nullptr);
  io.AttachBitmap(img.get());
  Count(io);
  TMemoryStream s;
  s.Write("%PDF-1.4\n", 9);
  s.SetPosition(0);
  // With no PDF reader registered yet, the load returns false and sets Aborting, and still reports
  // one finish.
  EXPECT_FALSE(io.DoLoadRegistryFormat(&s, 0, 0, "secret"));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(Finishes, 1);
  EXPECT_FALSE(io.LoadFromStream(&s, TZVFileFormat(8222)));  // no such entry either
  const std::string missing = Dir.Path("none.pdf");
  Finishes = 0;
  // A missing file raises instead of returning false, but the finish event must fire once here as
  // well, so that a caller waiting on it is released.
  EXPECT_THROW(io.LoadPDFFile(Dir.WPath("none.pdf"), 0, 0, ""), std::exception);
  EXPECT_EQ(Finishes, 1);

  // A plug-in reader sees the requested size and the password; afterwards only the size stays.
  static std::u16string seenPassword;
  // Static variables can be written by the reader below without a capture.
  static Integer seenWidth = 0;
  auto info = std::make_unique<TZVFileFormatInfo>();
  info->FileType = TZVFileFormat(8222);
  info->Description = "PDF reading plug-in";
  info->Extensions = "PDF";
  // The requested size and the password reach a reader as text entries in Params->Dict, so the
  // width of 30 has to be parsed back into a number.
  info->ReadProc = [](TStream*, TZVBitmap* Bitmap, TIOParams* Params, bool, TZVProgressRecord&) {
    seenPassword = Params->Dict->ValueAsText(u"PDF:Password");
    seenWidth = std::stoi(Utf16ToUtf8(Params->Dict->ValueAsText(u"PDF:DesiredWidth")));
    // The reader picks 3 x 2 whatever size was asked for, so a width of 3 in the attached image
    // proves that its result arrived there.
    Bitmap->Allocate(3, 2, zv24RGB);
  };
  // The registry takes ownership of the entry, so info is empty after this and removal goes by the
  // type number.
  TZVFileFormatInfo::Register(std::move(info));
  Finishes = 0;
  s.SetPosition(0);
  const bool loaded = io.DoLoadRegistryFormat(&s, 30, 20, "secret");
  // The registry is shared by the whole program, so the entry is taken out before the checks, and
  // later tests do not meet this reader.
  UnregisterFileFormat(TZVFileFormat(8222));
  EXPECT_TRUE(loaded) << io.LastError();
  EXPECT_EQ(Finishes, 1);
  EXPECT_EQ(seenPassword, u"secret");
  EXPECT_EQ(seenWidth, 30);
  EXPECT_FALSE(io.GetParams()->Dict->HasKey(u"PDF:Password"));
  EXPECT_TRUE(io.GetParams()->Dict->HasKey(u"PDF:DesiredHeight"));
  // The load counts as a PDF although the reader was registered under the number 8222.
  EXPECT_EQ(io.GetParams()->FileType, zvfPDF);
  EXPECT_EQ(img->Width(), 3);
}

// A component that keeps a PDF document open across saves, as a subclass may.
class TKeptPDFIO : public TRadudizIO {
 public:
  // Sets up a document with one page and an open output file. The builder's content reaches the
  // file only when the document is closed or the component is destroyed.
  TKeptPDFIO(const std::string& Path) : TRadudizIO(nullptr) {
    FPDFBuilder = std::make_unique<TZVPDFBuilder>();
    FPDFBuilder->AddPage(30, 20);
    FPDFStream = std::make_unique<TFileStream>(Path, fmCreate);
  }
};

// Each component sits in its own scope, so its file stream is released before the files are read
// back.
TEST_F(PdfIOFixture, AnOpenDocumentIsWrittenWhenClosedOrWithTheComponent) {
  {
    TKeptPDFIO io(Dir.Path("closed.pdf"));
    io.GetParams()->PDF_Author = "Me";
    io.ClosePDFFile();
    io.ClosePDFFile();  // nothing left to write
  }
  { TKeptPDFIO io(Dir.Path("destroyed.pdf")); }
  for (const char* name : {"closed.pdf", "destroyed.pdf"}) {
    const std::vector<Byte> raw = ReadFileBytes(Dir.Path(name));
    const std::string bytes(raw.begin(), raw.end());
    EXPECT_EQ(bytes.substr(0, 9), "%PDF-1.4\n") << name;
    // The box repeats the 30 x 20 given to AddPage, which shows that the page was written and not
    // only the header.
    EXPECT_NE(bytes.find("/MediaBox [0 0 30 20 ]"), std::string::npos) << name;
    // Only the first component was given an author, so the entry must be present in closed.pdf and
    // absent from destroyed.pdf. It also shows that parameters set after the page was added still
    // reach the document.
    EXPECT_EQ(bytes.find("/Author (Me)") != std::string::npos, std::string(name) == "closed.pdf") << name;
  }
}
