// TIFF: tag numbers and codes shared by the reader and the writer, the reader of one page (also
// the EXIF parser of the library: an EXIF block is a TIFF structure), and the EXIF, GPS and
// interoperability directories that writers add to a structure.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"
#include "zvtiffdir.h"  // TTIFFHeaderRecord, ReadTIFFHeader

class TStream;
class TZVBitmap;
class TZVMask;
class TIOParams;
class TZVTIFFIFDWriter;
class TZVTagsHandler;

// ---- Tags ----
namespace tifftag {
constexpr Word NewSubfileType = 254, ImageWidth = 256, ImageLength = 257, BitsPerSample = 258, Compression = 259,
               Photometric = 262, FillOrder = 266, DocumentName = 269, ImageDescription = 270, Make = 271,
               Model = 272, StripOffsets = 273, Orientation = 274, SamplesPerPixel = 277, RowsPerStrip = 278,
               StripByteCounts = 279, XResolution = 282, YResolution = 283, PlanarConfig = 284, PageName = 285,
               XPosition = 286, YPosition = 287, T4Options = 292, T6Options = 293, ResolutionUnit = 296,
               PageNumber = 297, TransferFunction = 301, Software = 305, DateTime = 306, Artist = 315,
               Predictor = 317, WhitePoint = 318, PrimaryChromaticities = 319, ColorMap = 320, TileWidth = 322,
               TileLength = 323, TileOffsets = 324, TileByteCounts = 325, SubIFDs = 330, ExtraSamples = 338,
               SampleFormat = 339, JPEGTables = 347, JPEGProc = 512, JPEGInterchangeFormat = 513,
               JPEGInterchangeFormatLength = 514, JPEGRestartInterval = 515, JPEGLosslessPredictors = 517,
               JPEGPointTransforms = 518, JPEGQTables = 519, JPEGDCTables = 520, JPEGACTables = 521,
               YCbCrCoefficients = 529, YCbCrSubSampling = 530, YCbCrPositioning = 531,
               ReferenceBlackWhite = 532, XMP = 700, Rating = 18246, ImagingAnnotation = 32932,
               Copyright = 33432, IPTC = 33723, PhotoshopResources = 34377, ExifIFD = 34665, ICCProfile = 34675,
               GPSIFD = 34853, PhotoshopSourceData = 37724, XPTitle = 40091, XPComment = 40092,
               XPAuthor = 40093, XPKeywords = 40094, XPSubject = 40095, InteropIFD = 40965;
// EXIF sub-directory.
constexpr Word ExposureTime = 33434, FNumber = 33437, ExposureProgram = 34850, ISOSpeedRatings = 34855,
               ExifVersion = 36864, DateTimeOriginal = 36867, DateTimeDigitized = 36868,
               CompressedBitsPerPixel = 37122, ShutterSpeedValue = 37377, ApertureValue = 37378,
               BrightnessValue = 37379, ExposureBiasValue = 37380, MaxApertureValue = 37381,
               SubjectDistance = 37382, MeteringMode = 37383, LightSource = 37384, Flash = 37385,
               FocalLength = 37386, SubjectArea = 37396, MakerNote = 37500, UserComment = 37510,
               SubsecTime = 37520, SubsecTimeOriginal = 37521, SubsecTimeDigitized = 37522,
               FlashPixVersion = 40960, ColorSpace = 40961, PixelXDimension = 40962, PixelYDimension = 40963,
               RelatedSoundFile = 40964, FocalPlaneXResolution = 41486, FocalPlaneYResolution = 41487,
               FocalPlaneResolutionUnit = 41488, SubjectLocation = 41492, ExposureIndex = 41493,
               SensingMethod = 41495, FileSource = 41728, SceneType = 41729, ExposureMode = 41986,
               WhiteBalance = 41987, DigitalZoomRatio = 41988, FocalLengthIn35mmFilm = 41989,
               SceneCaptureType = 41990, GainControl = 41991, Contrast = 41992, Saturation = 41993,
               Sharpness = 41994, SubjectDistanceRange = 41996, ImageUniqueID = 42016, CameraOwnerName = 42032,
               BodySerialNumber = 42033, LensMake = 42035, LensModel = 42036, LensSerialNumber = 42037,
               Gamma = 42240;
// Interoperability sub-directory.
constexpr Word InteropIndex = 1, InteropVersion = 2;
}  // namespace tifftag

// Compression codes as stored in files.
namespace tiffcomp {
constexpr Word None = 1, CCITTHuffman = 2, Group3 = 3, Group4 = 4, LZW = 5, OldJPEG = 6, JPEG = 7,
               AdobeDeflate = 8, PackBits = 32773, Deflate = 32946;
}

// The 8-byte user-comment character codes.
inline constexpr char kUserCommentUnicode[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
inline constexpr char kUserCommentAscii[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
inline constexpr char kUserCommentJIS[8] = {'J', 'I', 'S', 0, 0, 0, 0, 0};
inline constexpr char kUserCommentUndefined[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// How ReadTIFFStream reads.
struct TTIFFReadOptions {
  bool ParamsOnly = false;       // fill Params and read no pixels (the bitmap may be null)
  bool RelativeOffsets = true;   // offsets count from the stream position at entry (else from 0)
  bool IgnoreAlpha = false;      // extract no alpha
  bool ThumbnailOnly = false;    // the page is a thumbnail of at most 400 x 400
  // The structure is an EXIF block (the EXIF directory counts from its start, and the main
  // directory serves as EXIF directory when it points to none).
  bool ExifMode = false;
  const TTIFFHeaderRecord* Header = nullptr;  // the header, instead of the stream's
};

// Reads page Params->TIFF_ImageIndex (sub-image TIFF_SubIndex, tile TIFF_GetTile) into Bitmap and
// Params; PageCount receives the number of pages; AlphaMask receives the alpha of a page that
// has some (created when null). Failures, images larger than the library's limits included,
// follow the readers' rule (zvcodecframe.h); a page index past the chain is not one.
void ReadTIFFStream(TZVBitmap* Bitmap, TStream* Stream, Integer& PageCount, TIOParams* Params,
                    TZVProgressRecord& Progress, std::unique_ptr<TZVMask>& AlphaMask,
                    const TTIFFReadOptions& Options = {});
// The same with the options as separate values, in TTIFFReadOptions' order.
void ReadTIFFStream(TZVBitmap* Bitmap, TStream* Stream, Integer& PageCount, TIOParams* Params,
                    TZVProgressRecord& Progress, bool ParamsOnly, std::unique_ptr<TZVMask>& AlphaMask,
                    bool RelativeOffsets, bool IgnoreAlpha, bool ThumbnailOnly, bool ExifMode,
                    const TTIFFHeaderRecord* Header = nullptr);

// GPS version bytes to "2.2.0.0" text (empty counts as 2, 2, 0, 0) and back (4 bytes).
AnsiString GPSVersionToText(const AnsiString& Bytes);
std::vector<Byte> TextToGPSVersion(const AnsiString& Text);

// ---- EXIF, GPS and interoperability directories of a written structure (little-endian) ----

// Adds the EXIF tags of the main directory to MainWriter and writes the EXIF directory (with its
// interoperability directory) and, when Params has a GPS version, the GPS directory at the end of
// Stream, which starts at the TIFF header. Short writes set ErrorFlag. A field goes out when the
// file it was read from had its tag (EXIF_Tags, GPS_Tags) or when it holds a value of its own:
// what a read leaves for a missing tag is not written.
void WriteEXIFTags(TZVTIFFIFDWriter& MainWriter, TStream* Stream, TIOParams* Params, bool& ErrorFlag);
// Adds no pointer when no GPS tag is to be written.
void WriteGPSDirectory(TZVTIFFIFDWriter& MainWriter, TStream* Stream, TIOParams* Params, bool& ErrorFlag);
void WriteInteropDirectory(TZVTIFFIFDWriter& ExifWriter, TStream* ExifData, TIOParams* Params, bool& ErrorFlag);
void WriteMakerNoteTag(TZVTIFFIFDWriter& ExifWriter, TStream* ExifData, Word Tag, bool& ErrorFlag,
                       TZVTagsHandler* Handler);
void WriteUserCommentTag(TZVTIFFIFDWriter& ExifWriter, TStream* ExifData, const AnsiString& Code, bool& ErrorFlag,
                         const WideString& Text);
// Shifts the offsets of the directory at DirectoryPosition of DirectoryStream by Shift; maker notes
// and sub-directories it points to lie in DataStream. Make: the structure's, which tells the
// layout of a maker note that names no maker.
void RelocateTIFFDirectory(TStream* DataStream, TStream* DirectoryStream, bool LittleEndian, Int64 Shift,
                           Int64 DirectoryPosition, const AnsiString& Make);
// Writes a directory (count, entries sorted, next link 0) at the next even position of Stream and
// returns that position.
Int64 WriteTIFFDirectory(TZVTIFFIFDWriter& Writer, TStream* Stream, bool& ErrorFlag);

// A little-endian TIFF structure holding only the EXIF data of Params (main directory, EXIF, GPS and
// interoperability directories, and the thumbnail EXIF_Bitmap as a second, old-style JPEG page),
// written from position 0 of Stream. False on a short write.
bool WriteExifTIFFStructure(TStream* Stream, TIOParams* Params);

// Writes one page: a new little-endian TIFF from the stream position (Append false), or the page
// inserted as page Params->TIFF_ImageIndex into the little-endian TIFF at the stream position.
// Offsets count from the TIFF's first byte. Bitmap null writes a directory of descriptive tags
// only. Returns the page count afterwards (0 when insertion is refused). Short writes and stops
// set the abort flag and leave the page without a directory. Adjusts BitsPerSample,
// SamplesPerPixel, TIFF_PhotometInterpret and TIFF_Compression to what was written.
Integer WriteTIFFStream(TStream* Stream, bool Append, const TZVBitmap* Bitmap, TZVProgressRecord& Progress,
                        TIOParams* Params);
// True when, with Params' choices, WriteTIFFStream reads a zv24RGB page, with or without an alpha
// plane, only row after row from the top, each row once before the next: no grey or palette
// test, quantizer, CMYK copy or JPEG stream. A page whose rows are made as they are read can
// then be written as it is. Params is not changed.
bool TIFFWritesRowsInOrder(const TIOParams& Params);
// PackBits of one row, written to Stream in one write.
void PackBitsEncodeRow(const Byte* Row, Integer Count, TStream* Stream, TZVAbortFlag& AbortFlag);
// The same appended to Out (a strip gathered for one write).
void PackBitsEncodeRow(const Byte* Row, Integer Count, std::vector<Byte>& Out);
// The registry's writer: a new file, failures raised.
void RegistryWriteTIFFPage(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);

// The registry's TIFF codec: reading with alpha through the bitmap's alpha plane.
extern const TZVCodecEntry kTIFFCodec;

// Gives the EXIF block routines of the parameter library this reader and the EXIF structure
// writer. Called at start-up by InstallBuiltInCodecs.
void InstallTIFFExifServices();
