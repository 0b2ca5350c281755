/*
 * Ties the option enums of the UI blocks to the texts that stand for them in a definition. Each
 * overload is chosen by the type of a pointer it does not read, and returns a static description
 * built on the first call. The lists give texts without naming enumerators, so their order has to
 * match the enum declaration, and a text inserted in the middle would shift those after it. An
 * entry is a bare text or a triple whose last member explains the value.
 */
#include "contract/definition/block_enums.h"

namespace qv::def {

const codec::TypeDesc& qv_describe(const Gap*) {
  // The texts name steps of the shell's spacing scale, so no size is fixed here.
  static const codec::TypeDesc d = codec::Enumeration<Gap>("Gap", {"none", "small", "medium", "large"})
          .doc("`stack`의 자식 사이 간격. 쉘의 간격 토큰 가운데 하나다.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RepeatLayout*) {
  static const codec::TypeDesc d = codec::Enumeration<RepeatLayout>("RepeatLayout", {"row", "column", "grid"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const SplitDirection*) {
  static const codec::TypeDesc d = codec::Enumeration<SplitDirection>("SplitDirection", {{"row", {}, "좌우로 나눈다."}, {"column", {}, "위아래로 나눈다."}})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const StackPlace*) {
  // There is one value, so a definition either asks for center or leaves the setting out.
  static const codec::TypeDesc d = codec::Enumeration<StackPlace>("StackPlace", {"center"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const StackAlign*) {
  // Stretching has no text of its own. It is what flex does when the setting is left out, so an
  // unset value must stay distinct from start.
  static const codec::TypeDesc d = codec::Enumeration<StackAlign>("StackAlign", {"start", "center", "end", "baseline"})
          .doc("`stack` 자식의 교차축 정렬. 생략하면 flex의 기존 늘이기 동작을 유지한다.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const WhenWidthScope*) {
  // container is the only text because the other scope, the window width, is chosen by leaving the
  // setting out.
  static const codec::TypeDesc d = codec::Enumeration<WhenWidthScope>("WhenWidthScope", {"container"})
          .doc("폭 조건이 사용할 범위. 생략하면 기존 창 폭을 쓴다.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const LabelPosition*) {
  // Omission means inline for controls, but ProgressBlock documents its own default, above the
  // bar.
  static const codec::TypeDesc d = codec::Enumeration<LabelPosition>("LabelPosition", {"inline", "top", "hidden"})
          .doc("컨트롤의 이름표 위치. 생략하면 인라인이다.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CanvasFit*) {
  // ImageFit has the same two texts but is a separate type, so a new way of fitting has to be
  // added to each.
  static const codec::TypeDesc d = codec::Enumeration<CanvasFit>("CanvasFit", {"contain", "cover"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TimelineScale*) {
  static const codec::TypeDesc d = codec::Enumeration<TimelineScale>("TimelineScale", {"seconds", "dates"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TimelineLanes*) {
  static const codec::TypeDesc d = codec::Enumeration<TimelineLanes>("TimelineLanes", {"single", "pack", "each"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TreeBy*) {
  // With path, an item at a/b/c appears under folder a and then b. Those folders come from
  // splitting the text and need no items of their own.
  static const codec::TypeDesc d = codec::Enumeration<TreeBy>("TreeBy", {{"children", {}, "항목의 `children`으로 내려간다."}, {"path", {}, "항목의 `path`를 `/`로 나눠 폴더를 만든다."}})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ImageShape*) {
  // square is also the look when image_shape is left out, so older definitions keep their
  // appearance.
  static const codec::TypeDesc d = codec::Enumeration<ImageShape>("ImageShape", {{"square", {}, "둥근 모서리의 작은 사각형. 지금 모습이다."}, {"circle", {}, "원."}})
          .doc("목록과 데이터 트리에서 줄 앞 그림의 모양.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ListLayout*) {
  // grid and icons both lay items out in a grid; the first gives each a picture cell, the second a
  // small icon with its name.
  static const codec::TypeDesc d = codec::Enumeration<ListLayout>("ListLayout", {{"rows", {}, "한 줄에 항목 하나."}, {"grid", {}, "그림 칸의 격자."}, {"icons", {}, "작은 아이콘과 이름의 격자."}})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ListSelection*) {
  static const codec::TypeDesc d = codec::Enumeration<ListSelection>("ListSelection", {"single", "multiple"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TableSelection*) {
  // The unit matters to whoever handles a pick: a whole row or a single cell.
  static const codec::TypeDesc d = codec::Enumeration<TableSelection>("TableSelection", {"row", "cell"})
          .doc("표에서 고르는 단위.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const PropertiesLayout*) {
  // A single value again: the usual arrangement is asked for by leaving layout out.
  static const codec::TypeDesc d = codec::Enumeration<PropertiesLayout>("PropertiesLayout", {"rows"})
          .doc("속성 이름과 값을 나란히 보이는 배치.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TextFormat*) {
  static const codec::TypeDesc d = codec::Enumeration<TextFormat>("TextFormat", {"plain", "markdown"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const DisplayTextFormat*) {
  // The first two texts repeat TextFormat and time exists only here, so a change to the shared
  // ones has to be made in both places.
  static const codec::TypeDesc d = codec::Enumeration<DisplayTextFormat>("DisplayTextFormat", {"plain", "markdown", "time"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const TextStyle*) {
  static const codec::TypeDesc d = codec::Enumeration<TextStyle>("TextStyle", {"body", "title", "meta"})
          .doc("글의 크기와 결. 쉘의 글자 토큰 가운데 하나다.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const InputCommit*) {
  static const codec::TypeDesc d = codec::Enumeration<InputCommit>("InputCommit", {"debounce", "blur", "submit"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const InputKind*) {
  static const codec::TypeDesc d = codec::Enumeration<InputKind>("InputKind", {"text", "search", "number", "date", "time"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const SelectStyle*) {
  static const codec::TypeDesc d = codec::Enumeration<SelectStyle>("SelectStyle", {"dropdown", "segmented"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const NoticeKind*) {
  static const codec::TypeDesc d = codec::Enumeration<NoticeKind>("NoticeKind", {"info", "error", "loading"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const CodeLanguage*) {
  // The text also records how a file extension picks a language when none is given. Several
  // extensions may share one, as yaml and yml do, and an unknown one falls back to plain. A new
  // language needs an entry in the list and its extensions in the text. The two adjacent literals
  // are joined into one string.
  static const codec::TypeDesc d = codec::Enumeration<CodeLanguage>("CodeLanguage", {"plain", "json", "yaml", "toml", "javascript", "typescript", "python", "rust", "css", "html", "sql", "shell", "xml", "markdown"})
          .doc("코드 편집기와 보기의 언어(색 입히기). 확장자로 정할 때: json, yaml/yml, toml, js/mjs/cjs/jsx, ts/tsx, py,\n"
               "rs, css, html/htm, sql, sh/bash/zsh/ps1, xml/svg, md/markdown, 그 밖은 plain.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ImageFit*) {
  // contain may leave part of the cell empty, while cover fills it and cuts off what does not fit.
  static const codec::TypeDesc d = codec::Enumeration<ImageFit>("ImageFit", {{"contain", {}, "칸 안에 다 보이게."}, {"cover", {}, "칸을 다 채우게(넘치는 부분은 잘림)."}})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaKind*) {
  static const codec::TypeDesc d = codec::Enumeration<MediaKind>("MediaKind", {"audio", "video"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ChartKind*) {
  // Of these kinds, bar is the one that the stacked field of ChartBlock applies to.
  static const codec::TypeDesc d = codec::Enumeration<ChartKind>("ChartKind", {"line", "bar", "area", "candlestick"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const ChartHeight*) {
  // The heights are named steps, so a definition cannot ask for an exact size.
  static const codec::TypeDesc d = codec::Enumeration<ChartHeight>("ChartHeight", {"compact", "medium", "tall"}).build();
  return d;
}

}  // namespace qv::def
