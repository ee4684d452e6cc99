// Feeds arbitrary bytes to the TIFF page and tag editor: the structure is loaded, edited, written
// whole and page by page and loaded back, and the parameters' tags are injected into it. Every
// input must end in a result or the library's error, never a crash, a hang or a runaway
// allocation.
#include <cstdint>
#include "Classes.h"
#include "SysUtils.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvtiffhandler.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CodecsStaticInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  try {
    TZVTIFFHandler h;
    h.LoadFromStream(&in);
    if (h.PageCount() > 0) {
      h.SetTagValue(h.Page(0), 305, 0, 2, "fuzz");
      h.SetTagValue(h.Page(0), 282, 72.5, 5);
      TZVTIFFHandler other;
      other.Motorola = h.Motorola;
      in.SetPosition(0);
      other.LoadFromStream(&in);
      for (Integer i = 0; i < Integer(other.Page(0).size()) && i < 8; ++i) h.CopyTag(0, i, h.PageCount() - 1, other);
      if (!h.Page(0).empty()) h.DeleteTag(0, 0);
    }
    TMemoryStream all, one;
    h.WriteToStream(&all, -1);
    h.WriteToStream(&one, h.PageCount() - 1);
    TZVTIFFHandler back;
    back.LoadFromStream(&all);
  } catch (const Exception&) {
  }
  try {
    TIOParams params;
    params.EXIF_Make = "Fuzz";
    params.EXIF_HasEXIFData = true;
    params.GPS_VersionID = "2.2.0.0";
    in.SetPosition(0);
    InjectTIFFTags(&in, &in, std::string(), &params, 0, std::string());
  } catch (const Exception&) {
  }
  return 0;
}
