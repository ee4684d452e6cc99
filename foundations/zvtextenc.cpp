#include "zvtextenc.h"

Integer EncodeAscii85Group(const Byte*& Source, Integer Count, char*& Dest) {
  if (Count < 1) return 0;
  if (Count > 4) Count = 4;
  DWord v = 0;
  for (Integer i = 0; i < 4; ++i) v = (v << 8) | (i < Count ? Source[i] : 0);
  Source += Count;
  if (v == 0 && Count == 4) {
    *Dest++ = 'z';
    return 1;
  }
  static const DWord kDivisors[5] = {52200625, 614125, 7225, 85, 1};
  for (Integer i = 0; i <= Count; ++i) {
    *Dest++ = static_cast<char>(v / kDivisors[i] + 33);
    v %= kDivisors[i];
  }
  return Count + 1;
}

Integer EncodeAscii85(const Byte*& Source, Integer Length, char*& Dest, Integer& Counter) {
  Integer written = 0, line = 0, remaining = Length;
  // Nothing to encode writes only the trailer (a lone group character would be invalid data).
  while (remaining > 0) {
    const Integer n = EncodeAscii85Group(Source, remaining < 4 ? remaining : 4, Dest);
    Counter += n;
    line += n;
    written += n;
    if (line > 74) {
      *Dest++ = '\r';
      *Dest++ = '\n';
      written += 2;
      line = 0;
    }
    remaining -= 4;
  }
  for (char c : {'~', '>', '\r', '\n'}) *Dest++ = c;
  return written + 4;
}

Integer EncodeRunLength(const Byte* Source, Integer Length, Byte* Dest) {
  Integer out = 0, j = 0;
  while (j < Length) {
    Integer run = 1;
    while (j + run < Length && run < 128 && Source[j + run] == Source[j]) ++run;
    if (run >= 2) {
      Dest[out++] = static_cast<Byte>(257 - run);
      Dest[out++] = Source[j];
      j += run;
      continue;
    }
    Integer n = 1;
    while (j + n < Length && n < 128 && Source[j + n] != Source[j + n - 1]) ++n;
    Dest[out++] = static_cast<Byte>(n - 1);
    for (Integer i = 0; i < n; ++i) Dest[out++] = Source[j + i];
    j += n;
  }
  Dest[out++] = 128;
  return out;
}
