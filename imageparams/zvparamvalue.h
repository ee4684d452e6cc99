// One plain field of the image parameters (TIOParams): it reads and assigns as its value does, and
// it notes that it was assigned. The parameters take note of those marks at the edges of each read
// and write of a file, and so know whose every value is: the application's, or what a reader or a
// writer stored.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

struct TZVParamMarks;

// Whose a field's value is, as the parameters last took note: nobody's (its default), the
// application's, or what a reader or writer stored (a file's).
enum class TZVParamOwner : uint8_t { None, Application, File };

template <class T, bool = std::is_class_v<T>>
class TZVParamValue;

// Numbers, flags, enumerations and pointers.
template <class T>
class TZVParamValue<T, false> {
 public:
  constexpr TZVParamValue() = default;
  // Not explicit: a conditional expression between a field and a number of another type is then
  // refused as ambiguous instead of taking the number's type (a rate of 0.95 beside a 1 became 0).
  constexpr TZVParamValue(T Value) : FValue(Value) {}
  constexpr TZVParamValue(const TZVParamValue&) = default;
  TZVParamValue& operator=(const TZVParamValue& Source) { return *this = Source.FValue; }
  TZVParamValue& operator=(T Value) {
    FValue = Value;
    FWritten = true;
    return *this;
  }
  constexpr operator T() const { return FValue; }

 private:
  friend struct TZVParamMarks;
  T FValue{};
  bool FWritten = false;  // assigned since the parameters last took note
  TZVParamOwner FOwner = TZVParamOwner::None;
};

// An element of an array field, as its non-const subscript gives it: assigning it assigns the
// field; reading it reads the element. A record's element (TZVParamRecordElement) also gives its
// members.
template <class E>
class TZVParamElement {
 public:
  TZVParamElement(E& Element, bool& Written) : FElement(Element), FWritten(Written) {}
  TZVParamElement(const TZVParamElement&) = default;
  TZVParamElement& operator=(const E& Value) {
    FElement = Value;
    FWritten = true;
    return *this;
  }
  TZVParamElement& operator=(const TZVParamElement& Source) { return *this = static_cast<const E&>(Source); }
  operator const E&() const { return FElement; }

 private:
  E& FElement;
  bool& FWritten;
};

// What the element of a record (an icon size, a palette colour) shares: the record assigned
// whole, and a member given another value through the element's own members (references to the
// record's, declared by the record's specialization of TZVParamElement), noted as an assignment
// of the field when the expression ends. A member assigned the value it held, or assigned through
// a reference kept past the expression, is seen as an edit of the field's own members is: at the
// next note, when it changed the value.
template <class E>
class TZVParamRecordElement {
 public:
  TZVParamRecordElement(E& Element, bool& Written) : FElement(Element), FHeld(Element), FWritten(Written) {}
  TZVParamRecordElement(const TZVParamRecordElement&) = delete;
  ~TZVParamRecordElement() {
    if (!(FElement == FHeld)) FWritten = true;
  }
  operator const E&() const { return FElement; }

 protected:
  void Assign(const E& Value) {
    FElement = FHeld = Value;
    FWritten = true;
  }

 private:
  E& FElement;
  E FHeld;
  bool& FWritten;
};

template <class T>
concept TZVParamArray = requires(T& A) {
  typename T::value_type;
  { A[0] } -> std::same_as<typename T::value_type&>;
  A.data();
} && !requires { typename T::traits_type; };  // texts are assigned whole

// Texts, arrays, colours and other records: the value itself, with its members. An edit through
// the value's own members (a colour's channel, an appended entry) is not marked: the parameters
// see it at their next note when it changed the value.
template <class T>
class TZVParamValue<T, true> : public T {
 public:
  TZVParamValue() = default;
  explicit TZVParamValue(const T& Value) : T(Value) {}
  TZVParamValue(const TZVParamValue&) = default;
  TZVParamValue& operator=(const TZVParamValue& Source) { return *this = static_cast<const T&>(Source); }
  TZVParamValue& operator=(const T& Value) {
    T::operator=(Value);
    FWritten = true;
    return *this;
  }
  TZVParamValue& operator=(T&& Value) {
    T::operator=(std::move(Value));
    FWritten = true;
    return *this;
  }
  // An element assigned through the field assigns the field (icon sizes, a colour map's entries).
  template <class V = T>
    requires TZVParamArray<V>
  TZVParamElement<typename V::value_type> operator[](size_t Index) {
    return TZVParamElement<typename V::value_type>(V::operator[](Index), FWritten);
  }
  template <class V = T>
    requires TZVParamArray<V>
  const typename V::value_type& operator[](size_t Index) const {
    return V::operator[](Index);
  }

 private:
  friend struct TZVParamMarks;
  bool FWritten = false;
  TZVParamOwner FOwner = TZVParamOwner::None;
};

// Whether two fields hold the same value (whatever their marks).
template <class T, bool C>
bool ZVSameParamValue(const TZVParamValue<T, C>& A, const TZVParamValue<T, C>& B) {
  if constexpr (C) return static_cast<const T&>(A) == static_cast<const T&>(B);
  else return T(A) == T(B);
}

// The marks of a field, for the parameters' bookkeeping alone (const fields give const marks).
struct TZVParamMarks {
  template <class V>
  static auto& Written(V& Field) {
    return Field.FWritten;
  }
  template <class V>
  static auto& Owner(V& Field) {
    return Field.FOwner;
  }
};
