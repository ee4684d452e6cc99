// The parameter stream: one table of rows drives both writing and reading, so the two cannot
// drift. Each row is read only when the stored version holds it; rows of later versions are
// interleaved with older ones, which is why a stream newer than this build is refused.
//
// Reading is done in two passes so that a damaged stream changes nothing: the rows are first read
// into a scratch object (every length checked against what the stream holds), then the rows the
// stored version holds are copied over through the current encoding.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include "Classes.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvannot.h"
#include "zvbinary.h"
#include "zvdicomtags.h"
#include "zvdict.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvmarkers.h"
#include "zvstreamrec.h"
#include "zvreaderstream.h"
#include "zvxBitmaps.h"

namespace {

const char kMagic[] = "ZVIOPARAMSMAGIC";
const char kInvalidStream[] =
    "Invalid TIOParams stream. You cannot use TIOParams.LoadFromStream or LoadFromFile to load parameters from "
    "image files.";
constexpr Integer kMaxColorMapEntries = 65536;


// Reads or writes the records of one row; Version is the encoding's version (the stored one
// while reading a stream, the current one otherwise). Reading goes through a bounded reader;
// the parsers of nested records get a stream over it, which never passes its end.
class TRowIO {
 public:
  TRowIO(TStream* Out, Integer Version) : FS(Out), FVersion(Version) {}
  TRowIO(TZVBinaryReader& In, Integer Version) : FIn(&In), FNested(std::in_place, In), FVersion(Version) {}
  bool Writing() const { return FS != nullptr; }
  Integer Version() const { return FVersion; }
  TStream* Stream() { return FS ? FS : &*FNested; }

  // A field of the parameters through its value (a read assigns it).
  template <class T, bool C, class F>
  void Field(TZVParamValue<T, C>& V, F Proc) {
    T v = V;
    (this->*Proc)(v);
    if (!FS) V = v;
  }
  void I32(TZVParamValue<Integer>& V) { Field(V, static_cast<void (TRowIO::*)(Integer&)>(&TRowIO::I32)); }
  void U8(TZVParamValue<Byte>& V) { Field(V, static_cast<void (TRowIO::*)(Byte&)>(&TRowIO::U8)); }
  void Bool(TZVParamValue<bool>& V) { Field(V, static_cast<void (TRowIO::*)(bool&)>(&TRowIO::Bool)); }
  void F64(TZVParamValue<double>& V) { Field(V, static_cast<void (TRowIO::*)(double&)>(&TRowIO::F64)); }
  void RGB(TZVParamValue<TRGB>& V) { Field(V, static_cast<void (TRowIO::*)(TRGB&)>(&TRowIO::RGB)); }
  void Ansi(TZVParamValue<AnsiString>& V) { Field(V, static_cast<void (TRowIO::*)(AnsiString&)>(&TRowIO::Ansi)); }
  void Wide(TZVParamValue<WideString>& V) { Field(V, static_cast<void (TRowIO::*)(WideString&)>(&TRowIO::Wide)); }
  void Bytes(TZVParamValue<TZVArrayOfByte>& V) {
    Field(V, static_cast<void (TRowIO::*)(TZVArrayOfByte&)>(&TRowIO::Bytes));
  }

  void I32(Integer& V) {
    Byte b[4];
    if (FS) {
      ZVStoreLE32(b, static_cast<uint32_t>(V));
      FS->WriteBuffer(b, 4);
    } else {
      Take(b, 4, "an int32");
      V = static_cast<Integer>(ZVLoadLE32(b));
    }
  }
  void U8(Byte& V) {
    if (FS)
      FS->WriteBuffer(&V, 1);
    else
      Take(&V, 1, "a byte");
  }
  void Bool(bool& V) {
    Byte b = V ? 1 : 0;
    U8(b);
    if (!FS) V = b != 0;
  }
  void F64(double& V) {
    Byte b[8];
    if (FS) {
      uint64_t u;
      std::memcpy(&u, &V, 8);
      ZVStoreLE64(b, u);
      FS->WriteBuffer(b, 8);
    } else {
      Take(b, 8, "a double");
      const uint64_t u = ZVLoadLE64(b);
      std::memcpy(&V, &u, 8);
    }
  }
  void RGB(TRGB& V) {
    Byte b[3] = {V.b, V.g, V.r};
    if (FS) {
      FS->WriteBuffer(b, 3);
    } else {
      Take(b, 3, "a colour");
      V = TRGB{b[0], b[1], b[2]};
    }
  }
  void Ansi(AnsiString& V) {
    if (FS)
      StreamWriteAnsiString(FS, V);
    else
      StreamReadAnsiString(*FIn, V);
  }
  void Wide(WideString& V) {
    if (FS)
      StreamWriteWideString(FS, V);
    else
      StreamReadWideString(*FIn, V);
  }
  void List(TStringList& V) {
    if (FS)
      StreamWriteStringList(FS, V);
    else
      StreamReadStringList(*FIn, V);
  }
  // int32 byte count, then the bytes.
  void Bytes(TZVArrayOfByte& V) {
    Integer n = static_cast<Integer>(V.size());
    if (FS && V.size() > 0x7FFFFFFFu) throw EZVException("Byte array too long for the parameter stream");
    I32(n);
    if (FS) {
      if (n > 0) FS->WriteBuffer(V.data(), n);
    } else {
      V = ReadCounted(n, "byte array");
    }
  }
  // Count bytes: refused at once when the reader knows fewer are left, else sized piece by piece
  // as the bytes arrive, so that a lying count fails at the end of the data without a large
  // allocation.
  std::vector<Byte> ReadCounted(Int64 Count, const char* What) {
    if (Count < 0) throw EZVException(std::string(What) + " has a negative length (" + std::to_string(Count) + ")");
    if (FIn->EndKnown() && Count > FIn->Remaining())
      throw EZVException(std::string(What) + " of " + std::to_string(Count) + " bytes is longer than the " +
                         std::to_string(FIn->Remaining()) + " bytes left");
    std::vector<Byte> out = FIn->TakeBytes(Count);
    if (!FIn->Ok()) throw EZVException(std::string("the stream ends inside ") + What);
    return out;
  }
  void Skip(Int64 Count) {
    if (!FIn->Skip(Count)) throw EZVException("the stream ends inside a skipped value");
  }

 private:
  void Take(void* Out, Int64 Count, const char* What) {
    if (!FIn->Take(Out, Count)) throw EZVException(std::string("the stream ends inside ") + What);
  }
  TStream* FS = nullptr;
  TZVBinaryReader* FIn = nullptr;
  std::optional<TZVReaderStream> FNested;
  Integer FVersion;
};

// The EXIF block's bytes as read by the first pass, handed to the second.
struct TLoadState {
  std::vector<Byte> ExifBlock;
  bool HasExifBlock = false;
};

using TRowProc = void (*)(TRowIO& IO, TIOParams& P, TLoadState* State);
struct TRow {
  Integer From;  // the first version whose streams hold the row
  TRowProc Proc;
};

// The block is read into an object of its own, so that what it yields does not depend on the
// loaded object's page, sub-image or metadata settings, and only the fields no row holds (the
// EXIF and GPS fields and the maker note) are taken from it: fields of rows the stored version
// lacks keep their values.
void ReadExifInto(TIOParams& P, const std::vector<Byte>& Block) {
  const TZVExifTIFFServices& s = GetExifTIFFServices();
  if (!s.ReadTIFF || Block.empty()) return;
  TMemoryStream m;
  m.WriteBuffer(Block.data(), static_cast<Int64>(Block.size()));
  m.SetPosition(0);
  TIOParams block;
  try {
    // A tags-only structure has no image, so the reader's abort flag is not looked at.
    s.ReadTIFF(nullptr, &m, &block, true, false, false, false);
  } catch (const std::exception&) {
    return;  // an unreadable EXIF block leaves the EXIF fields as they were
  }
  CopyExifFields(&block, &P, false);
}

void Delay(TRowIO& IO, TZVParamValue<double>& V) {
  if (!IO.Writing() && IO.Version() < 45) {
    Integer i = 0;
    IO.I32(i);
    V = i;
  } else {
    IO.F64(V);
  }
}

#define ROW(from, ...) {from, [](TRowIO& IO, TIOParams& P, [[maybe_unused]] TLoadState* State) { __VA_ARGS__; }}

// Rows 3 onward (the magic and the version are handled around the table).
const TRow kRows[] = {
    // 3: the dictionary (cleared by the loader in every case)
    ROW(51,
        if (IO.Writing()) {
          WideString text;
          P.Dict->ToText(0, text);
          IO.Wide(text);
        } else {
          WideString text;
          IO.Wide(text);
          P.Dict->Clear();
          P.Dict->LoadFromText(text);
        }),
    // 4: the EXIF block, a tags-only TIFF structure
    ROW(43,
        if (IO.Writing()) {
          std::vector<Byte> block = BuildExifBlock(&P, false);
          Integer n = static_cast<Integer>(block.size());
          IO.I32(n);
          if (n > 0) IO.Stream()->WriteBuffer(block.data(), n);
        } else {
          Integer n = 0;
          IO.I32(n);
          // Parsed only once the whole stream has been read (into the object itself).
          State->ExifBlock = n > 0 ? IO.ReadCounted(n, "EXIF block") : std::vector<Byte>{};
          State->HasExifBlock = true;
        }),
    // 5, 6
    ROW(0,
        AnsiString name = Utf16ToUtf8(P.FileName);
        IO.Ansi(name);
        if (!IO.Writing()) P.FileName = Utf8ToUtf16(name)),
    ROW(0,
        Integer ft = P.FileType;
        if (!IO.Writing() && IO.Version() < 2) {
          Byte b = 0;
          IO.U8(b);
          ft = b;
        } else {
          IO.I32(ft);
        }
        P.FileType = static_cast<TZVFileFormat>(ft)),
    // 7
    ROW(0, IO.I32(P.BitsPerSample); IO.I32(P.SamplesPerPixel); IO.I32(P.Width); IO.I32(P.Height);
        IO.I32(P.DpiX); IO.I32(P.DpiY)),
    // 8: colour map
    ROW(0,
        if (IO.Writing()) {
          Integer n = P.ColorMapCount();
          IO.I32(n);
          for (TRGB& c : P.ColorMap) IO.RGB(c);
        } else {
          Integer n = 0;
          IO.I32(n);
          if (n > kMaxColorMapEntries)
            throw EZVException("colour map of " + std::to_string(n) + " entries is larger than " +
                               std::to_string(kMaxColorMapEntries));
          std::vector<Byte> raw = n > 0 ? IO.ReadCounted(Int64(n) * 3, "colour map") : std::vector<Byte>{};
          P.FreeColorMap();
          P.ColorMap.resize(raw.size() / 3);
          for (size_t i = 0; i < P.ColorMap.size(); ++i)
            P.ColorMap[i] = TRGB{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};
        }),
    // 9 .. 12
    ROW(25, IO.I32(P.ImageIndex); IO.I32(P.ImageCount); IO.Bool(P.GetThumbnail)),
    ROW(80, IO.Bool(P.ReadMetadata)),
    ROW(38, IO.Bool(P.AutoOrientation)),
    ROW(44, IO.Bool(P.IsResource)),
    // 13 .. 29: TIFF
    ROW(0, IO.U8(P.TIFF_Compression); IO.I32(P.TIFF_ImageIndex); IO.U8(P.TIFF_PhotometInterpret);
        IO.I32(P.TIFF_PlanarConf)),
    ROW(47, IO.I32(P.TIFF_NewSubfileType)),
    ROW(0, IO.I32(P.TIFF_XPos); IO.I32(P.TIFF_YPos)),
    ROW(0, IO.Ansi(P.TIFF_DocumentName); IO.Ansi(P.TIFF_ImageDescription); IO.Ansi(P.TIFF_PageName)),
    ROW(0, IO.I32(P.TIFF_PageNumber); IO.I32(P.TIFF_PageCount)),
    ROW(4, IO.I32(P.TIFF_ImageCount)),
    ROW(6, IO.I32(P.TIFF_Orientation)),
    ROW(10, IO.I32(P.TIFF_JPEGQuality)),
    ROW(16, IO.U8(P.TIFF_JPEGColorSpace)),
    ROW(26, IO.I32(P.TIFF_FillOrder)),
    ROW(30, IO.I32(P.TIFF_ZIPCompression)),
    ROW(31, IO.I32(P.TIFF_SubIndex)),
    ROW(32, IO.Bool(P.TIFF_ByteOrder)),
    ROW(40, IO.I32(P.TIFF_GetTile)),
    ROW(46, IO.I32(P.TIFF_StripCount)),
    ROW(50, IO.Bytes(P.TIFF_PhotoshopImageResources); IO.Bytes(P.TIFF_PhotoshopImageSourceData)),
    ROW(51, IO.Bool(P.TIFF_BigTIFF)),
    // 30 .. 35: GIF
    ROW(0, IO.Ansi(P.GIF_Version)),
    ROW(0, IO.I32(P.GIF_ImageIndex); IO.I32(P.GIF_XPos); IO.I32(P.GIF_YPos); IO.I32(P.GIF_DelayTime);
        IO.Bool(P.GIF_FlagTranspColor); IO.RGB(P.GIF_TranspColor); IO.Bool(P.GIF_Interlaced);
        IO.I32(P.GIF_WinWidth); IO.I32(P.GIF_WinHeight); IO.RGB(P.GIF_Background); IO.I32(P.GIF_Ratio)),
    ROW(4, IO.I32(P.GIF_ImageCount)),
    ROW(9, IO.List(P.GIF_Comments)),
    ROW(12, IO.U8(P.GIF_Action)),
    ROW(49, IO.Bool(P.GIF_RAWLoad)),
    // 36 .. 41: JPEG
    ROW(0, IO.U8(P.JPEG_ColorSpace); IO.I32(P.JPEG_Quality); IO.U8(P.JPEG_DCTMethod);
        IO.Bool(P.JPEG_OptimalHuffman); IO.I32(P.JPEG_Smooth); IO.Bool(P.JPEG_Progressive)),
    ROW(1, IO.U8(P.JPEG_Scale)),
    ROW(4,
        if (IO.Writing())
          P.JPEG_MarkerList->SaveToStream(IO.Stream());
        else
          P.JPEG_MarkerList->LoadFromStream(IO.Stream())),
    ROW(7, IO.I32(P.FileWidth); IO.I32(P.FileHeight)),
    ROW(20, IO.Bool(P.JPEG_AutoOrientation); IO.Bool(P.JPEG_GetExifThumbnail)),
    ROW(39, IO.U8(P.JPEG_ChromaSubsampling)),
    // 42, 43: JPEG 2000
    ROW(8, IO.U8(P.J2000_ColorSpace); IO.F64(P.J2000_Rate); IO.U8(P.J2000_ScalableBy)),
    ROW(83, IO.I32(P.J2000_SubSamplingH); IO.I32(P.J2000_SubSamplingV); IO.I32(P.J2000_Reduce);
        IO.F64(P.J2000_Quality)),
    // 44, 45: PCX and BMP
    ROW(0, IO.I32(P.PCX_Version); IO.U8(P.PCX_Compression); IO.U8(P.BMP_Version); IO.U8(P.BMP_Compression)),
    ROW(28, IO.Bool(P.BMP_HandleTransparency)),
    // 46 .. 51: icons and cursors; version 0 held two skipped values in place of each block
    ROW(0,
        if (!IO.Writing() && IO.Version() == 0) {
          IO.Skip(8);
          P.ICO_ImageIndex = 0;
        } else {
          IO.I32(P.ICO_ImageIndex);
        }),
    ROW(3, IO.RGB(P.ICO_Background)),
    ROW(11,
        for (TSize& s : P.ICO_Sizes) {
          IO.I32(s.cx);
          IO.I32(s.cy);
        } for (Integer& b : P.ICO_BitCount) IO.I32(b)),
    ROW(87, IO.U8(P.ICO_Format)),
    ROW(0,
        if (!IO.Writing() && IO.Version() == 0) {
          IO.Skip(8);
          P.CUR_ImageIndex = 0;
          P.CUR_XHotSpot = 0;
          P.CUR_YHotSpot = 0;
        } else {
          IO.I32(P.CUR_ImageIndex);
          IO.I32(P.CUR_XHotSpot);
          IO.I32(P.CUR_YHotSpot);
        }),
    ROW(3, IO.RGB(P.CUR_Background)),
    // 52, 53: PNG
    ROW(0, IO.Bool(P.PNG_Interlaced); IO.RGB(P.PNG_Background); IO.U8(P.PNG_Filter); IO.I32(P.PNG_Compression)),
    ROW(23, IO.List(P.PNG_TextKeys); IO.List(P.PNG_TextValues)),
    // 54 .. 58: DICOM
    ROW(37,
        if (IO.Writing())
          P.GetDicomTags()->SaveToStream(IO.Stream());
        else
          P.GetDicomTags()->LoadFromStream(IO.Stream())),
    ROW(48, IO.F64(P.DICOM_ValueOffset); IO.U8(P.DICOM_Range)),
    ROW(50,
        Byte c = static_cast<Byte>(P.GetDicomCompression());
        IO.U8(c);
        if (!IO.Writing()) P.SetDicomCompression(c);
        IO.I32(P.DICOM_JPEGQuality); IO.F64(P.DICOM_J2000Rate)),
    ROW(52, IO.F64(P.DICOM_RescaleIntercept); IO.F64(P.DICOM_RescaleSlope)),
    ROW(62, IO.F64(P.DICOM_WindowCenter); IO.F64(P.DICOM_WindowWidth)),
    // 59 .. 63: PSD
    ROW(27, IO.Bool(P.PSD_LoadLayers)),
    ROW(34, IO.Bool(P.PSD_ReplaceLayers)),
    ROW(36, IO.Bool(P.PSD_HasPremultipliedAlpha)),
    ROW(51, IO.Bool(P.PSD_LargeDocumentFormat); IO.Ansi(P.PSD_SelectLayer)),
    ROW(76, IO.Bool(P.PSD_HasMergedImage)),
    // 64: HD Photo
    ROW(41, IO.F64(P.HDP_ImageQuality); IO.Bool(P.HDP_Lossless)),
    // 65: Targa
    ROW(3, IO.I32(P.TGA_XPos); IO.I32(P.TGA_YPos); IO.Bool(P.TGA_Compressed); IO.Ansi(P.TGA_Descriptor);
        IO.Ansi(P.TGA_Author); IO.F64(P.TGA_Date); IO.Ansi(P.TGA_ImageName); IO.RGB(P.TGA_Background);
        IO.F64(P.TGA_AspectRatio); IO.F64(P.TGA_Gamma); IO.Bool(P.TGA_GrayLevel)),
    // 66, 67
    ROW(4,
        if (IO.Writing())
          P.IPTC_Info->SaveToStream(IO.Stream());
        else
          P.IPTC_Info->LoadFromStream(IO.Stream())),
    ROW(5, IO.List(P.PXM_Comments)),
    // 68: AVI
    ROW(6, IO.I32(P.AVI_FrameCount); Delay(IO, P.AVI_FrameDelayTime)),
    // 69 .. 72: PostScript and PDF
    ROW(14, IO.I32(P.PS_PaperWidth); IO.I32(P.PS_PaperHeight); IO.U8(P.PS_Compression); IO.Ansi(P.PS_Title);
        IO.I32(P.PDF_PaperWidth); IO.I32(P.PDF_PaperHeight)),
    ROW(76, IO.I32(P.PDF_PaperMargin)),
    ROW(14, IO.U8(P.PDF_Compression)),
    ROW(15, IO.Ansi(P.PDF_Title); IO.Ansi(P.PDF_Author); IO.Ansi(P.PDF_Subject); IO.Ansi(P.PDF_Keywords);
        IO.Ansi(P.PDF_Creator); IO.Ansi(P.PDF_Producer)),
    // 73
    ROW(18, IO.I32(P.DCX_ImageIndex)),
    // 74: the imaging annotations' stream form is empty; the getter still creates the holder
    ROW(13, P.GetImagingAnnotations()),
    // 75 .. 77: annotations and colour profiles
    ROW(51,
        if (IO.Writing())
          P.RadudizAnnotations->SaveToStream(IO.Stream());
        else
          P.RadudizAnnotations->LoadFromStream(IO.Stream())),
    ROW(17,
        if (IO.Writing()) {
          P.GetImageICCProfile()->SaveToStream(IO.Stream(), false);
          P.GetDefaultICCProfile()->SaveToStream(IO.Stream(), false);
        } else {
          P.GetImageICCProfile()->LoadFromStream(IO.Stream(), false);
          P.GetDefaultICCProfile()->LoadFromStream(IO.Stream(), false);
        }),
    ROW(33,
        if (IO.Writing())
          P.GetOutputICCProfile()->SaveToStream(IO.Stream(), false);
        else
          P.GetOutputICCProfile()->LoadFromStream(IO.Stream(), false)),
    // 78 .. 88: camera RAW
    ROW(18, IO.Bool(P.RAW_HalfSize); IO.F64(P.RAW_Gamma)),
    ROW(76, IO.F64(P.RAW_GammaSlope)),
    ROW(18, IO.F64(P.RAW_Bright)),
    ROW(76, IO.U8(P.RAW_HighlightMode); IO.U8(P.RAW_EngineOption)),
    ROW(18, IO.F64(P.RAW_RedScale); IO.F64(P.RAW_BlueScale)),
    ROW(76, IO.U8(P.RAW_InterpolationQuality)),
    ROW(18, IO.Bool(P.RAW_QuickInterpolate); IO.Bool(P.RAW_UseAutoWB); IO.Bool(P.RAW_UseCameraWB);
        IO.Bool(P.RAW_FourColorRGB)),
    ROW(80, IO.U8(P.RAW_OutputColorSpace); IO.Bool(P.RAW_GetEmbeddedPreview);
        for (double& m : P.RAW_Multiplier) IO.F64(m)),
    ROW(18, IO.Ansi(P.RAW_Camera); IO.Bool(P.RAW_GetExifThumbnail)),
    ROW(22, IO.Bool(P.RAW_AutoAdjustColors)),
    ROW(35, IO.Ansi(P.RAW_ExtraParams)),
    // 89: video files
    ROW(21, IO.I32(P.MEDIAFILE_FrameCount); Delay(IO, P.MEDIAFILE_FrameDelayTime)),
    // 90, 91: headerless raw pixels
    ROW(23, IO.U8(P.BMPRAW_ChannelOrder); IO.U8(P.BMPRAW_Planes); IO.I32(P.BMPRAW_RowAlign);
        IO.I32(P.BMPRAW_HeaderSize)),
    ROW(42, IO.U8(P.BMPRAW_DataFormat)),
    // 92 .. 94: layers file and SVG output
    ROW(70, IO.I32(P.RUZ_Compression); IO.Wide(P.RUZ_Descriptor); IO.I32(P.RUZ_LayerCount);
        IO.I32(P.RUZ_Version); IO.Bool(P.RUZ_GetThumbnail)),
    ROW(81, IO.Bool(P.RUZ_BackgroundLayer)),
    ROW(70, IO.I32(P.SVG_ImageCompression)),
    // 95
    ROW(82, IO.Wide(P.WIC_CodecInfo.FriendlyName); IO.Wide(P.WIC_CodecInfo.Author);
        IO.Wide(P.WIC_CodecInfo.Version)),
};
#undef ROW

static_assert(std::size(kRows) == 93, "rows 3 to 95");

}  // namespace

void TIOParams::SaveToStream(TStream* Stream) {
  TRowIO io(Stream, StreamVersion);
  AnsiString magic = kMagic;
  io.Ansi(magic);
  Integer version = StreamVersion;
  io.I32(version);
  for (const TRow& row : kRows) row.Proc(io, *this, nullptr);
}

void TIOParams::LoadFromStream(TStream* Stream, bool CheckMagic) {
  // Read in place: the caller goes on behind the parameters.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  if (CheckMagic) {
    AnsiString magic;
    try {
      StreamReadAnsiString(in, magic);
    } catch (const std::exception&) {
      magic.clear();  // whatever stands there, it is not the mark
    }
    if (magic != kMagic) throw EZVException(kInvalidStream);
  }
  const Integer version = in.I32LE();
  if (!in.Ok()) throw EZVException(std::string(kInvalidStream) + " (the stream ends before its version)");
  if (version < 0 || version > StreamVersion)
    throw EZVException("TIOParams stream version " + std::to_string(version) + " is not supported (at most " +
                       std::to_string(StreamVersion) + ")");

  // First pass: everything into a scratch object; a fault here leaves this object untouched.
  TIOParams scratch;
  TLoadState state;
  try {
    TRowIO rows(in, version);
    for (const TRow& row : kRows)
      if (version >= row.From) row.Proc(rows, scratch, &state);
  } catch (const std::exception& e) {
    throw EZVException(std::string("Damaged TIOParams stream (version ") + std::to_string(version) + "): " + e.what());
  }
  in.Finish();

  // Second pass: the rows the stored version holds, copied through the current encoding; the
  // EXIF block is read again into this object so that the fields no row holds take its values.
  Dict->Clear();
  if (version >= 51) Dict->Assign(scratch.Dict.get());
  if (state.HasExifBlock) ReadExifInto(*this, state.ExifBlock);
  TMemoryStream m;
  TRowIO out(&m, StreamVersion);
  for (size_t i = 2; i < std::size(kRows); ++i)
    if (version >= kRows[i].From) kRows[i].Proc(out, scratch, nullptr);
  m.SetPosition(0);
  TZVBinaryReader copied(static_cast<const Byte*>(m.Memory()), static_cast<size_t>(m.Size()));
  TRowIO back(copied, StreamVersion);
  for (size_t i = 2; i < std::size(kRows); ++i)
    if (version >= kRows[i].From) kRows[i].Proc(back, *this, nullptr);
  ForgetOwners(true);  // the stream's values are the application's
}
