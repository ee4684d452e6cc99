#include <memory>
#include "Classes.h"
#include "zvexif.h"
#include "zvtiffhandler.h"

bool InjectTIFFTags(TStream* InputStream, TStream* OutputStream, const std::string& InputFileName,
                    TIOParams* Params, Integer PageIndex, const std::string& OutputFileName) {
  // The descriptive tags, in the order they are copied; the last two carry whole directories.
  static const Word kInjectedTIFFTags[23] = {271, 272, 306, 274, 282, 283, 296, 305, 315, 318, 531, 319,
                                             529, 532, 33432, 18246, 40091, 40092, 40093, 40094, 40095,
                                             34665, 34853};
  const std::vector<Byte> block = BuildExifBlock(Params, false);
  TMemoryStream mem;
  if (!block.empty()) mem.WriteBuffer(block.data(), Int64(block.size()));
  TZVTIFFHandler exif;
  exif.LoadFromStream(&mem);

  TZVTIFFHandler target;
  Int64 inputAt = 0;
  if (InputStream) {
    inputAt = InputStream->Position();
    target.LoadFromStream(InputStream);
  } else {
    target.LoadFromFile(InputFileName);
  }
  for (Word tag : kInjectedTIFFTags) target.CopyTag(0, exif.FindTag(0, tag), PageIndex, exif);

  if (OutputStream) {
    if (OutputStream == InputStream) OutputStream->SetPosition(inputAt);
    target.WriteToStream(OutputStream, -1);
  } else {
    target.WriteToFile(OutputFileName, -1);
  }
  return true;
}
