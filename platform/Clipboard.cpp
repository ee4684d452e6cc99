/*
 * Offers a Windows-style clipboard interface, with numbered formats and open and close calls, on
 * top of Qt's clipboard, which knows only MIME types. A format number is turned into a MIME type
 * before data is stored or fetched, and offered MIME types are turned back into numbers when
 * formats are listed; bitmaps also gain or lose a file header on the way. Emptying, setting and
 * getting data by format require that the calling thread has opened the clipboard first, whereas
 * the format queries do not, and the text helpers open it themselves when needed. The open state
 * and the table of registered names are shared by all threads, each behind its own mutex.
 */
#include "Clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Graphics.h"
#include "StrUtils.h"
#include "zvbinary.h"

namespace {

// ---- Registered names ----

std::mutex gNamesLock;
// Entries are only appended, so a number once handed out keeps its name.
std::vector<std::string> gNames;            // index = format - CF_REGISTERED_FIRST
std::map<std::string, UINT> gFormatOfName;  // by the upper-cased name

// ---- The open lock ----

std::mutex gOpenLock;
// This flag lives in the process, so it arbitrates between its threads and does not keep other
// programs out.
bool gOpen = false;
std::thread::id gOpenThread;

// A true result stays true until this thread closes the clipboard, because other threads can
// neither open nor close it meanwhile. It takes gOpenLock, which is not recursive, so it must not
// be called with that lock held.
bool HeldByThisThread() {
  std::lock_guard<std::mutex> g(gOpenLock);
  return gOpen && gOpenThread == std::this_thread::get_id();
}

// ---- Formats and MIME types ----

const QString kTextMime = QStringLiteral("text/plain");
const QString kDibMime = QStringLiteral("image/bmp");
const QString kEmfMime = QStringLiteral("image/x-emf");
const QString kPngMime = QStringLiteral("image/png");
const QString kNamedPrefix = QStringLiteral("application/x-qt-windows-mime;value=\"");

// Qt's clipboard needs an application object, so that is ensured before each access.
QClipboard* SystemClipboard() {
  EnsureGraphicsApplication();
  return QGuiApplication::clipboard();
}

// The MIME type that carries Format; empty when none does.
QString MimeOfFormat(UINT Format) {
  switch (Format) {
    case CF_TEXT:
    case CF_UNICODETEXT: return kTextMime;
    case CF_DIB: return kDibMime;
    case CF_ENHMETAFILE: return kEmfMime;
    default: break;
  }
  const std::string name = GetClipboardFormatName(Format);
  if (name.empty()) return QString();
  // A name with a slash is taken as a MIME type already. Other names are wrapped: "My Data"
  // becomes application/x-qt-windows-mime;value="My Data".
  if (name.find('/') != std::string::npos) return QString::fromStdString(name);
  if (UpperCase(name) == "PNG") return kPngMime;
  return kNamedPrefix + QString::fromStdString(name) + QLatin1Char('"');
}

bool IsTextMime(const QString& Mime) {
  return Mime == kTextMime || Mime.startsWith(kTextMime + QLatin1Char(';'));
}

// The formats one offered MIME type stands for.
void AppendFormatsOfMime(const QString& Mime, std::vector<UINT>& Formats) {
  if (IsTextMime(Mime)) {
    Formats.push_back(CF_TEXT);
    Formats.push_back(CF_UNICODETEXT);
  } else if (Mime == kDibMime) {
    Formats.push_back(CF_DIB);
  } else if (Mime == kEmfMime) {
    Formats.push_back(CF_ENHMETAFILE);
  } else if (Mime == kPngMime) {
    // Listing can register names: a MIME type met for the first time gets a number here, which
    // MimeOfFormat can later map back.
    Formats.push_back(RegisterClipboardFormat("PNG"));
  } else if (Mime.startsWith(kNamedPrefix) && Mime.endsWith(QLatin1Char('"')) &&
             Mime.size() > kNamedPrefix.size() + 1) {
    Formats.push_back(RegisterClipboardFormat(Mime.mid(kNamedPrefix.size(), Mime.size() - kNamedPrefix.size() - 1).toStdString()));
  } else if (!Mime.isEmpty()) {
    Formats.push_back(RegisterClipboardFormat(Mime.toStdString()));
  }
}


constexpr size_t kFileHeaderSize = 14;

// Where the pixels of a packed DIB start: header, colour masks and colour table. Bounded by
// the block's size.
size_t DibPixelOffset(const Byte* Dib, size_t Size) {
  // Sixteen bytes cover the bit count in either header layout, at offset 10 or 14. Returning Size
  // means that no pixels were found; with Size 0 the pointer is never read.
  if (Size < 16) return Size;
  const uint32_t headerSize = ZVLoadLE32(Dib);
  if (headerSize < 12 || headerSize > Size) return Size;
  // Summed in 64 bits, so a huge colour count in the data cannot wrap round before the final bound
  // is applied.
  uint64_t offset = headerSize;
  uint32_t bitCount, colors = 0;
  uint64_t entrySize = 4;
  if (headerSize == 12) {
    bitCount = ZVLoadLE16(Dib + 10);
    entrySize = 3;
  } else {
    if (Size < 20) return Size;
    bitCount = ZVLoadLE16(Dib + 14);
    const uint32_t compression = ZVLoadLE32(Dib + 16);
    if (headerSize >= 36 && Size >= 36) colors = ZVLoadLE32(Dib + 32);
    // Colour masks follow a plain information header for bit-field layouts.
    if (headerSize == 40 && compression == 3) offset += 12;
    if (headerSize == 40 && compression == 6) offset += 16;
  }
  // Bit count 0 (compressed pixels that carry their own depth) has no colour table.
  if (colors == 0 && bitCount >= 1 && bitCount <= 8) colors = 1u << bitCount;
  offset += uint64_t(colors) * entrySize;
  return offset < Size ? size_t(offset) : Size;
}

// A packed DIB as a BMP file: the 14-byte file header in front.
QByteArray DibToBmpFile(const Byte* Dib, size_t Size) {
  QByteArray file(qsizetype(kFileHeaderSize + Size), '\0');
  Byte* p = reinterpret_cast<Byte*>(file.data());
  p[0] = 'B';
  p[1] = 'M';
  const uint64_t total = kFileHeaderSize + Size;
  // A total that does not fit the 32-bit field is stored as 0.
  ZVStoreLE32(p + 2, total > 0xFFFFFFFFu ? 0 : uint32_t(total));
  ZVStoreLE32(p + 10, uint32_t(kFileHeaderSize + DibPixelOffset(Dib, Size)));
  if (Size) std::memcpy(p + kFileHeaderSize, Dib, Size);
  return file;
}

// A BMP file as a packed DIB: the file header taken off, and any gap that the file leaves
// between its colour table and its pixels closed. False when the data is no BMP file.
bool BmpFileToDib(const QByteArray& File, std::vector<Byte>& Dib) {
  const auto* p = reinterpret_cast<const Byte*>(File.constData());
  const size_t size = size_t(File.size());
  if (size < kFileHeaderSize + 12 || p[0] != 'B' || p[1] != 'M') return false;
  const Byte* dib = p + kFileHeaderSize;
  const size_t dibSize = size - kFileHeaderSize;
  const size_t packedOffset = DibPixelOffset(dib, dibSize);
  const uint64_t fileOffset = ZVLoadLE32(p + 10);
  size_t gap = 0;
  // A file offset of 70 with 40 bytes of header and tables gives a gap of 70 - 14 - 40 = 16 bytes.
  // An offset that points into the tables or past the end is ignored, and the gap stays 0.
  if (fileOffset >= kFileHeaderSize + packedOffset && fileOffset <= size)
    gap = size_t(fileOffset - kFileHeaderSize - packedOffset);
  Dib.assign(dib, dib + packedOffset);
  Dib.insert(Dib.end(), dib + packedOffset + gap, dib + dibSize);
  return true;
}

// A new offer holding every format of Source.
QMimeData* CopyOfMimeData(const QMimeData* Source) {
  auto* copy = new QMimeData();
  if (!Source) return copy;
  for (const QString& f : Source->formats()) copy->setData(f, Source->data(f));
  return copy;
}

}  // namespace

// Names match without regard to case, and the first spelling registered is the one kept. Returns 0
// for an empty name or a full table, though names already present are still found then.
UINT RegisterClipboardFormat(const std::string& Name) {
  if (Name.empty()) return 0;
  std::lock_guard<std::mutex> g(gNamesLock);
  const std::string key = UpperCase(Name);
  auto it = gFormatOfName.find(key);
  if (it != gFormatOfName.end()) return it->second;
  if (gNames.size() >= 0x4000) return 0;  // the range of registered numbers is used up
  const UINT id = CF_REGISTERED_FIRST + UINT(gNames.size());
  gNames.push_back(Name);
  gFormatOfName[key] = id;
  return id;
}

std::string GetClipboardFormatName(UINT Format) {
  if (Format < CF_REGISTERED_FIRST) return std::string();
  std::lock_guard<std::mutex> g(gNamesLock);
  const size_t i = Format - CF_REGISTERED_FIRST;
  return i < gNames.size() ? gNames[i] : std::string();
}

// Opening again on the owning thread succeeds but is not counted, so a single CloseClipboard
// releases it.
bool OpenClipboard(HWND) {
  std::lock_guard<std::mutex> g(gOpenLock);
  if (gOpen && gOpenThread != std::this_thread::get_id()) return false;
  gOpen = true;
  gOpenThread = std::this_thread::get_id();
  return true;
}

bool CloseClipboard() {
  std::lock_guard<std::mutex> g(gOpenLock);
  if (!gOpen || gOpenThread != std::this_thread::get_id()) return false;
  gOpen = false;
  gOpenThread = std::thread::id();
  return true;
}

bool IsClipboardOpen() {
  std::lock_guard<std::mutex> g(gOpenLock);
  return gOpen;
}

bool EmptyClipboard() {
  if (!HeldByThisThread()) return false;
  SystemClipboard()->clear();
  return true;
}

// Adds or replaces one format and keeps the rest of the current offer; call EmptyClipboard first
// to start afresh.
bool SetClipboardData(UINT Format, const void* Data, size_t Size) {
  if (Format == 0 || !HeldByThisThread()) return false;
  if (Size > 0 && !Data) return false;
  const QString mime = MimeOfFormat(Format);
  if (mime.isEmpty()) return false;
  QClipboard* clipboard = SystemClipboard();
  // The toolkit replaces the whole offer at a time: the new one keeps the other formats.
  QMimeData* offer = CopyOfMimeData(clipboard->mimeData());
  const auto* bytes = static_cast<const Byte*>(Data);
  if (Format == CF_TEXT) {
    // Text ends at the first zero byte or at Size, so the terminator is optional.
    const size_t n = Size ? strnlen(reinterpret_cast<const char*>(bytes), Size) : 0;
    offer->setText(QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(n)));
  } else if (Format == CF_UNICODETEXT) {
    std::u16string text;
    // Units are read low byte first, so 41 00 gives U+0041. An odd last byte is ignored.
    for (size_t i = 0; i + 1 < Size; i += 2) {
      const char16_t c = char16_t(bytes[i] | bytes[i + 1] << 8);
      if (c == 0) break;
      text += c;
    }
    offer->setText(QString::fromStdU16String(text));
  } else if (Format == CF_DIB) {
    offer->setData(mime, DibToBmpFile(bytes, Size));
  } else {
    offer->setData(mime, QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(Size)));
  }
  // The clipboard takes ownership of the offer, so it is not deleted here.
  clipboard->setMimeData(offer);
  return true;
}

bool SetClipboardData(UINT Format, const std::vector<Byte>& Data) {
  return SetClipboardData(Format, Data.data(), Data.size());
}

bool GetClipboardData(UINT Format, std::vector<Byte>& Data) {
  // Cleared before the checks, so a refused call does not leave the caller with old data.
  Data.clear();
  if (Format == 0 || !HeldByThisThread()) return false;
  const QString mime = MimeOfFormat(Format);
  if (mime.isEmpty()) return false;
  const QMimeData* offer = SystemClipboard()->mimeData();
  if (!offer) return false;
  if (Format == CF_TEXT || Format == CF_UNICODETEXT) {
    if (!offer->hasText()) return false;
    const QString text = offer->text();
    if (Format == CF_TEXT) {
      const QByteArray utf8 = text.toUtf8();
      Data.assign(utf8.constData(), utf8.constData() + utf8.size());
      // The terminator is part of the result: "Hi" yields 3 bytes here and 6 as CF_UNICODETEXT.
      Data.push_back(0);
    } else {
      for (QChar c : text) {
        Data.push_back(Byte(c.unicode() & 0xFF));
        Data.push_back(Byte(c.unicode() >> 8));
      }
      Data.push_back(0);
      Data.push_back(0);
    }
    return true;
  }
  if (!offer->hasFormat(mime)) return false;
  const QByteArray bytes = offer->data(mime);
  if (Format == CF_DIB) return BmpFileToDib(bytes, Data);
  Data.assign(bytes.constData(), bytes.constData() + bytes.size());
  return true;
}

bool IsClipboardFormatAvailable(UINT Format) {
  const QString mime = MimeOfFormat(Format);
  if (mime.isEmpty()) return false;
  const QMimeData* offer = SystemClipboard()->mimeData();
  if (!offer) return false;
  if (Format == CF_TEXT || Format == CF_UNICODETEXT) return offer->hasText();
  return offer->hasFormat(mime);
}

std::vector<UINT> GetClipboardFormats() {
  std::vector<UINT> all;
  const QMimeData* offer = SystemClipboard()->mimeData();
  if (!offer) return all;
  for (const QString& mime : offer->formats()) AppendFormatsOfMime(mime, all);
  std::vector<UINT> formats;
  std::set<UINT> seen;
  // Several MIME types can stand for one format, such as text/plain with and without a charset.
  // The first occurrence is kept, which preserves the order of the offer.
  for (UINT f : all)
    if (f != 0 && seen.insert(f).second) formats.push_back(f);
  return formats;
}

namespace {

// Holds the clipboard open for one call unless the calling thread holds it already.
class TClipboardHold {
 public:
  TClipboardHold() : FWasHeld(HeldByThisThread()), FOpen(FWasHeld || OpenClipboard()) {}
  ~TClipboardHold() {
    // A hold that the caller already had is left alone; closing it here would end the caller's own
    // session early.
    if (FOpen && !FWasHeld) CloseClipboard();
  }
  TClipboardHold(const TClipboardHold&) = delete;
  TClipboardHold& operator=(const TClipboardHold&) = delete;
  bool Open() const { return FOpen; }

 private:
  // Must stay declared before FOpen: members are initialised in this order, and FOpen's
  // initialiser reads it.
  bool FWasHeld;
  bool FOpen;
};

}  // namespace

// An empty result can mean empty text, no text on offer, or a clipboard held by another thread.
std::string GetClipboardText() {
  TClipboardHold hold;
  if (!hold.Open()) return std::string();
  const QMimeData* offer = SystemClipboard()->mimeData();
  return offer && offer->hasText() ? offer->text().toStdString() : std::string();
}

bool SetClipboardText(const std::string& Text) {
  TClipboardHold hold;
  if (!hold.Open()) return false;
  QClipboard* clipboard = SystemClipboard();
  // Starts from an empty offer, so unlike SetClipboardData this drops the other formats.
  auto* offer = new QMimeData();
  offer->setText(QString::fromUtf8(Text.data(), qsizetype(Text.size())));
  clipboard->setMimeData(offer);
  return true;
}
