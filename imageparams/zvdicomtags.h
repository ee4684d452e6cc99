// A DICOM data set in memory: an ordered list of data elements with their value representation,
// value bytes and, for sequences, item data sets. This holds, copies and reads elements and
// sets texts; numbers, bytes, searching and the stream form come with the DICOM code.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"

// Value representations.
enum TZVDicomVR : Byte {
  dvAE, dvAS, dvAT, dvCS, dvDA, dvDS, dvDT, dvFD, dvFL, dvIS, dvLO, dvLT, dvOB, dvOF, dvOW, dvPN,
  dvSH, dvSL, dvSQ, dvSS, dvST, dvTM, dvUI, dvUL, dvUN, dvUR, dvUS, dvUT,
  dvUSorSS,  // the dictionary's ambiguous entries
  dvUnknown  // a text that names no VR
};

class TZVDicomTags;

struct TZVDicomElement {
  Word Group = 0;
  Word Element = 0;
  Byte VR = dvUnknown;
  std::vector<Byte> Data;  // the value bytes
  std::vector<std::unique_ptr<TZVDicomTags>> Items;  // the items of a sequence
  Integer Length() const { return static_cast<Integer>(Data.size()); }
};

// The VR of a tag in the DICOM dictionary; installed by the DICOM codec. False (or unset) means
// the tag is not in the dictionary. Set at start-up only.
extern bool (*ZVDicomDictionaryVR)(Word Group, Word Element, Byte& VR);

class TZVDicomTags {
 public:
  TZVDicomTags() = default;
  TZVDicomTags(const TZVDicomTags&) = delete;
  TZVDicomTags& operator=(const TZVDicomTags&) = delete;

  void Clear() { FElements.clear(); }
  Integer GetCount() const { return static_cast<Integer>(FElements.size()); }
  // The element at Index, or none outside the list.
  TZVDicomElement* GetElement(Integer Index) const;
  Integer IndexOf(Word Group, Word Element) const;
  // Inserts (never replaces) an element with a copy of Data; returns its index.
  Integer AddElement(Word Group, Word Element, std::vector<std::unique_ptr<TZVDicomTags>> Items,
                     const void* Data, Integer Length, Byte VR);
  AnsiString GetElementText(Integer Index) const;
  AnsiString GetElementTextOf(Word Group, Word Element) const;
  // Stores a text padded to an even, non-zero length (zero bytes for UI, spaces otherwise); raises
  // EZVException when the tag's VR takes no text.
  void SetString(Word Group, Word Element, bool Replace, const AnsiString& Text);
  void DeleteElement(Integer Index);
  void DeleteElementOf(Word Group, Word Element, bool All);
  // Deep copy of every element and its items.
  void Assign(const TZVDicomTags* Source);

  bool Sorted = true;

 private:
  Integer InsertRecord(std::unique_ptr<TZVDicomElement> Rec, bool Replace);
  std::vector<std::unique_ptr<TZVDicomElement>> FElements;
};
