// A DICOM data set in memory: an ordered list of data elements with their value representation,
// value bytes and, for sequences, item data sets. Numeric values are held little-endian whatever
// the byte order of the file they came from (the DICOM reader and writer swap at the file).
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
class TStream;

// The deepest nesting of sequence items that the tag-list stream and the DICOM reader accept: far
// beyond any real data set, far below what would exhaust the call stack.
inline constexpr Integer kZVDicomMaxNesting = 32;

// The VR code of two letters (dvUnknown for any other text), and the letters of a code: dvSS and
// dvUSorSS give "SS", dvUnknown and above "??".
Byte DicomVRFromText(const char* Text);
AnsiString DicomVRToText(Byte VR);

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
  // The items of the first element (Group, Element), or none.
  std::vector<std::unique_ptr<TZVDicomTags>>* GetSequenceItemsOf(Word Group, Word Element) const;
  // Inserts (never replaces) an element with a copy of Data (none for a negative length or no
  // data); returns its index.
  Integer AddElement(Word Group, Word Element, std::vector<std::unique_ptr<TZVDicomTags>> Items,
                     const void* Data, Integer Length, Byte VR);
  // The same, taking the value bytes.
  Integer AddElement(Word Group, Word Element, std::vector<std::unique_ptr<TZVDicomTags>> Items,
                     std::vector<Byte> Data, Byte VR);
  AnsiString GetElementText(Integer Index) const;
  AnsiString GetElementTextOf(Word Group, Word Element) const;
  // Stores a text padded to an even, non-zero length (zero bytes for UI, spaces otherwise); raises
  // EZVException when the tag's VR takes no text.
  void SetString(Word Group, Word Element, bool Replace, const AnsiString& Text);
  // Stores a number in the tag's dictionary VR (FD for a tag not in the dictionary; US or SS by
  // sign for the ambiguous entries); raises EZVException for a VR that takes no number.
  void SetNumber(Word Group, Word Element, bool Replace, double Value);
  // Stores bytes padded with a zero to an even length; only OB (and tags not in the dictionary)
  // take bytes, other VRs raise EZVException.
  void SetBytes(Word Group, Word Element, bool Replace, Integer Length, const void* Data);
  void DeleteElement(Integer Index);
  void DeleteElementOf(Word Group, Word Element, bool All);
  // The data set (Within, or this list when none, or one of their nested items, searched depth
  // first) that holds (Group, Element) and its index there; none and -1 when absent.
  const TZVDicomTags* FindElement(Word Group, Word Element, const TZVDicomTags* Within, Integer& Index) const;
  // Deep copy of every element and its items.
  void Assign(const TZVDicomTags* Source);
  // The stream form (version 3 written; versions 1 to 3 read). Loading raises EZVException for a
  // count, length or nesting that the stream cannot hold, leaving the list empty.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  bool Sorted = true;
  // Puts the elements of a list filled with Sorted off into the order that adding them one by
  // one, as they stand, to an empty sorted list gives, and turns Sorted on: the same list in
  // O(n log n), for readers that add many elements (a run of one tag would cost O(n^2)).
  void SortAsAdded();

 private:
  Integer InsertRecord(std::unique_ptr<TZVDicomElement> Rec, bool Replace);
  std::vector<std::unique_ptr<TZVDicomElement>> FElements;
};
