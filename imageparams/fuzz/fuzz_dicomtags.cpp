// Feeds arbitrary bytes to the DICOM tag list's stream form and writes what it read back, reading
// that again: every input must end in a list or the library's error, and a list read must survive
// its own round trip.
#include <cstdint>
#include <cstdlib>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvdicomtags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  in.WriteBuffer(Data, static_cast<Int64>(Size));
  in.SetPosition(0);
  TZVDicomTags tags;
  try {
    tags.LoadFromStream(&in);
  } catch (const EZVException&) {
    return 0;
  }
  TMemoryStream out;
  tags.SaveToStream(&out);
  out.SetPosition(0);
  TZVDicomTags again;
  again.LoadFromStream(&out);  // must not raise
  for (Integer i = 0; i < tags.GetCount(); ++i) tags.GetElementText(i);
  Integer index = 0;
  tags.FindElement(0x0028, 0x1050, nullptr, index);
  return 0;
}
