#pragma once
// The mode pages' remote commands as data: one row per setting names the
// page, how the parameter is read, the page's own setter and getter, and
// how the query replies. A remote change therefore takes the path of the
// page's control: its clamp, its record, its updated() signal and with it
// the controller's restart of the output.
//
// The setter and getter of a row are the page's member functions, bound by
// PageSet<&Page::setX> and PageGet<&Page::GetX>; the page is found by its
// mode through the controller.

#include <QtGlobal>

#include <cstddef>
#include <type_traits>

#include "dsp/enum_keywords.h"
#include "dsp/pxg_mode.h"
#include "modes/mode_base.h"
#include "remote/scpi.h"
#include "remote/scpi_controller.h"

// How a set row reads its parameter.
enum class PageParam { Bool, Int, Real, Freq, Time, Word };
// How a query row answers: "1"/"0", a decimal, the shortest double, a word.
enum class PageReply { Bool, Int, Real, Word };

// A value on its way to a setter or from a getter, in every form a row may
// ask for.
struct PageValue {
  bool flag = false;
  int whole = 0;
  double real = 0;
};

struct PageRow {
  int id;  // the set row; its query row is id + 1
  PXGMode mode;
  PageParam param;
  PageReply reply;
  const EnumTable* words;  // Word rows: how the value is read and printed
  // False when the page is not of the setter's class (not built).
  bool (*set)(ModeWidget&, const PageValue&);
  bool (*get)(const ModeWidget&, PageValue&);
};

// Runs the row of `id` (set or query) from `rows`. False when no row has
// that id. A set whose parameter is missing or unreadable records why and
// calls nothing; a keyword the row's table does not know is recorded by the
// keyword reader. A mode whose page is not built records -5 "Not available".
bool RunPageRow(Scpi& scpi, ScpiController& controller, const PageRow* rows, std::size_t count, int id);

template <std::size_t N>
bool RunPageRow(Scpi& scpi, ScpiController& controller, const PageRow (&rows)[N], int id) {
  return RunPageRow(scpi, controller, rows, N, id);
}

// The page of `mode` as its class, or null (no page, or a placeholder).
template <typename Page>
Page* PageOf(ScpiController& controller, PXGMode mode) {
  return qobject_cast<Page*>(controller.Page(mode));
}

// Records that the header's mode has no page here (-5).
void PageNotAvailable(const Scpi& scpi);

namespace pagerows {

template <typename T>
struct Member;
template <typename C, typename A>
struct Member<void (C::*)(A)> {
  using Class = C;
  using Arg = std::decay_t<A>;
};
template <typename C, typename R>
struct Member<R (C::*)() const> {
  using Class = C;
  using Result = std::decay_t<R>;
};

template <typename T>
T From(const PageValue& v) {
  if constexpr (std::is_same_v<T, bool>)
    return v.flag;
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(v.real);
  else
    return static_cast<T>(v.whole);
}

template <typename T>
PageValue To(T value) {
  PageValue v;
  if constexpr (std::is_same_v<T, bool>) {
    v.flag = value;
    v.whole = value ? 1 : 0;
    v.real = v.whole;
  } else if constexpr (std::is_floating_point_v<T>) {
    v.real = static_cast<double>(value);
  } else {
    v.whole = static_cast<int>(value);
    v.real = v.whole;
    v.flag = v.whole != 0;
  }
  return v;
}

}  // namespace pagerows

template <auto Setter>
bool PageSet(ModeWidget& page, const PageValue& value) {
  using M = pagerows::Member<decltype(Setter)>;
  auto* p = qobject_cast<typename M::Class*>(&page);
  if (p == nullptr) return false;
  (p->*Setter)(pagerows::From<typename M::Arg>(value));
  return true;
}

template <auto Getter>
bool PageGet(const ModeWidget& page, PageValue& value) {
  using M = pagerows::Member<decltype(Getter)>;
  const auto* p = qobject_cast<const typename M::Class*>(&page);
  if (p == nullptr) return false;
  value = pagerows::To<typename M::Result>((p->*Getter)());
  return true;
}
