// The effects tab: the stack, the open effect's section and the add-effect menu, each in its
// section frame. Sections only edit the image record and raise the tab's flags (the press
// section marks the document itself); the tab turns the flags into the document's marks.
#include "app/app.hpp"
#include "panels/fx_sections.hpp"
#include "panels/fx_stack.hpp"
#include "panels/left_tabs.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {

void effects_tab(App& app, const UiPalette& p) {
  Doc& doc = app.current_doc();
  ImgParams& img = doc.state.img;
  BatchParams& batch = doc.state.batch;
  const UiTexts& texts = app.texts;
  const FxHints hints = fx_hints(batch);
  std::string open_effect = app.fx_section;
  FxFlags flags;

  ui_section_frame(p, texts.get("fxStack"), [&](std::string_view title) {
    fx_stack_section(title, p, texts, img, batch.anim_target, hints, open_effect, flags);
  });
  ui_section_frame(p, texts.get(fx_section_heading_key(open_effect)), [&](std::string_view title) {
    fx_open_section(title, p, texts, open_effect, doc, flags);
  });
  ui_section_frame(p, texts.get("fxAdd"), [&](std::string_view title) {
    fx_add_menu(title, p, texts, img, open_effect, flags);
  });

  apply_fx_flags(doc, flags, app.now());
  app.fx_section = std::move(open_effect);
}

}  // namespace ondarine
