// The clipboard as the window manager's flat calls present it: formats by number, named formats
// registered at run time, opening and closing, and data blocks of bytes per format.
//
// Behind it is the toolkit's system clipboard, where every format is a MIME type:
// - CF_TEXT (UTF-8) and CF_UNICODETEXT (UTF-16) are its plain text, each block ending in a 0;
// - CF_DIB (a packed device-independent bitmap) is "image/bmp" (the file header added when
//   offered and taken off when read);
// - CF_ENHMETAFILE is "image/x-emf";
// - a registered name holding a "/" is that MIME type itself, "PNG" is "image/png", and any other
//   name is private to programs that register the same name.
// Offered MIME types that none of these give are listed under a registered format named after
// the MIME type.
//
// Opening is a lock between the threads of this program: one thread at a time holds the
// clipboard open, and OpenClipboard fails while another one does. The data calls run on the
// user-interface thread (they start the application object when there is none yet).
#pragma once
#include <string>
#include <vector>
#include "Messages.h"
#include "SysTypes.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_ENHMETAFILE = 14;
// Registered formats take numbers from here on.
constexpr UINT CF_REGISTERED_FIRST = 0xC000;

// The number of a named format, registering the name at its first use; the same name in any
// case gives the same number. 0 for an empty name.
UINT RegisterClipboardFormat(const std::string& Name);
// The name of a registered format; "" for standard and unknown numbers.
std::string GetClipboardFormatName(UINT Format);

// Opens the clipboard for the calling thread (again when it already holds it). False while
// another thread holds it open.
bool OpenClipboard(HWND Owner = 0);
// Closes it; false when the calling thread did not hold it open.
bool CloseClipboard();
// True when some thread holds the clipboard open.
bool IsClipboardOpen();

// Takes everything off the clipboard; needs it open.
bool EmptyClipboard();
// Offers Size bytes under Format beside the formats already offered (replacing that format's
// earlier block); needs the clipboard open. False for format 0 or a format this layer cannot
// carry (CF_BITMAP).
bool SetClipboardData(UINT Format, const void* Data, size_t Size);
bool SetClipboardData(UINT Format, const std::vector<Byte>& Data);
// The block offered under Format; needs the clipboard open. False when the format is absent.
bool GetClipboardData(UINT Format, std::vector<Byte>& Data);
// Whether Format is offered now (the clipboard need not be open).
bool IsClipboardFormatAvailable(UINT Format);
// The formats offered now, in the order the clipboard gives them (the clipboard need not be
// open).
std::vector<UINT> GetClipboardFormats();
// The clipboard's plain text ("" when it has none), and replacing the whole clipboard with a
// text; these open and close the clipboard themselves and fail (false) while another thread
// holds it.
std::string GetClipboardText();
bool SetClipboardText(const std::string& Text);
