// What the DICOM tests share: a builder of data sets in code, a read on bytes that reports the
// abort flag and the message, and samples of a decoded image as plain values.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvdicom.h"
#include "zvdicomtags.h"
#include "zvioparams.h"
#include "zvxBitmaps.h"

namespace dicomtest {

// Bytes of a DICOM file written element by element.
struct TBuilder {
  std::vector<Byte> B;
  bool Little = true;     // the data set's byte order (group 0002 is always little-endian)
  bool Implicit = false;  // the data set's VR form

  TBuilder& Preamble() {
    B.assign(128, 0);
    Put("DICM");
    return *this;
  }
  void Put(const std::string& S) { B.insert(B.end(), S.begin(), S.end()); }
  void Put(const std::vector<Byte>& V) { B.insert(B.end(), V.begin(), V.end()); }
  void U16(Word V, bool L) {
    Byte b[2];
    ZVStore16(b, V, !L);
    B.insert(B.end(), b, b + 2);
  }
  void U32(uint32_t V, bool L) {
    Byte b[4];
    ZVStore32(b, V, !L);
    B.insert(B.end(), b, b + 4);
  }
  // An element with Value (bytes already in the data set's order); Length overrides the length
  // field (0xFFFFFFFF for undefined).
  TBuilder& El(Word G, Word E, const char* VR, const std::vector<Byte>& Value, int64_t Length = -1) {
    const bool l = G == 2 || Little;
    const bool implicit = Implicit && G != 2;
    U16(G, l);
    U16(E, l);
    const uint32_t len = Length >= 0 ? uint32_t(Length) : uint32_t(Value.size());
    if (implicit) {
      U32(len, l);
    } else {
      Put(std::string(VR, 2));
      const std::string v(VR);
      if (v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT" || v == "OF" || v == "UC" || v == "UR") {
        U16(0, l);
        U32(len, l);
      } else {
        U16(Word(len), l);
      }
    }
    Put(Value);
    return *this;
  }
  TBuilder& Text(Word G, Word E, const char* VR, std::string S) {
    if (S.size() % 2) S += (std::string(VR) == "UI" ? '\0' : ' ');
    return El(G, E, VR, std::vector<Byte>(S.begin(), S.end()));
  }
  TBuilder& US(Word G, Word E, Word V) {
    std::vector<Byte> b(2);
    ZVStore16(b.data(), V, !(G == 2 || Little));
    return El(G, E, "US", b);
  }
  TBuilder& Syntax(const std::string& Uid) { return Text(0x0002, 0x0010, "UI", Uid); }
  // Item and delimiter tags in the data set's order.
  TBuilder& Tag(Word E, uint32_t Length) {
    U16(0xFFFE, Little);
    U16(E, Little);
    U32(Length, Little);
    return *this;
  }
  // Rows, columns, samples, bits and photometric interpretation.
  TBuilder& Image(Word Rows, Word Cols, Word Samples, Word Bits, const std::string& Photometric, Word Stored = 0,
                  Word Signed = 0) {
    US(0x0028, 0x0002, Samples);
    Text(0x0028, 0x0004, "CS", Photometric);
    US(0x0028, 0x0010, Rows);
    US(0x0028, 0x0011, Cols);
    US(0x0028, 0x0100, Bits);
    US(0x0028, 0x0101, Stored ? Stored : Bits);
    US(0x0028, 0x0103, Signed);
    return *this;
  }
};

struct TRead {
  TZVBitmap Bitmap;
  TIOParams Params;
  bool Aborted = false;
  std::string Error;
  std::vector<Integer> Progress;
};

// Reads Bytes with the given range and frame; Setup may change the params first.
inline void ReadBytes(const std::vector<Byte>& Bytes, TRead& R, Byte Range = zvdrKeepValues, Integer Index = 0,
                      bool ParamsOnly = false) {
  TMemoryStream s;
  if (!Bytes.empty()) s.WriteBuffer(Bytes.data(), Int64(Bytes.size()));
  s.SetPosition(0);
  R.Params.DICOM_Range = Range;
  R.Params.ImageIndex = Index;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  pr.fOnProgress = [&R](TObject*, Integer P) { R.Progress.push_back(P); };
  try {
    ReadDICOMStreamRaising(&s, &R.Params, &R.Bitmap, ParamsOnly, pr);
  } catch (const std::exception& e) {
    R.Error = e.what();
  }
  R.Aborted = abort;
}

// Every sample of the image as an integer, row by row (colour: red, green, blue).
inline std::vector<int64_t> Samples(const TZVBitmap& B) {
  std::vector<int64_t> v;
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const void* row = B.constScanLine(y);
    for (Integer x = 0; x < B.GetWidth(); ++x) switch (B.PixelFormat()) {
        case zv1g: v.push_back((static_cast<const Byte*>(row)[x >> 3] >> (7 - (x & 7))) & 1); break;
        case zv8g: v.push_back(static_cast<const Byte*>(row)[x]); break;
        case zv16g: v.push_back(static_cast<const Word*>(row)[x]); break;
        case zv32f: v.push_back(int64_t(static_cast<const float*>(row)[x])); break;
        case zv24RGB: {
          const TRGB p = static_cast<const TRGB*>(row)[x];
          v.insert(v.end(), {p.r, p.g, p.b});
          break;
        }
        default: break;
      }
  }
  return v;
}

inline std::vector<Byte> LE16(std::initializer_list<Word> Values, bool Little = true) {
  std::vector<Byte> b;
  for (Word w : Values) {
    Byte t[2];
    ZVStore16(t, w, !Little);
    b.insert(b.end(), t, t + 2);
  }
  return b;
}

}  // namespace dicomtest
