#include "panels/library_cards.hpp"

#include <algorithm>
#include <limits>

#include "presets/record_merge.hpp"
#include "ui/kit/text_case.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

// The place of `id` in `keys`; past every place when it is not there.
std::size_t key_place(std::span<const std::string> keys, std::string_view id) {
  const auto found = std::find(keys.begin(), keys.end(), id);
  return found == keys.end() ? std::numeric_limits<std::size_t>::max()
                             : static_cast<std::size_t>(found - keys.begin());
}

bool listed(std::span<const std::string> keys, std::string_view id) {
  return std::find(keys.begin(), keys.end(), id) != keys.end();
}

}  // namespace

std::string factory_title(const UiTexts& texts, std::string_view key) {
  // The lookup may answer the key itself, so the key outlives the copy.
  const std::string text_key = "factoryNames." + std::string(key);
  return std::string(texts.get(text_key));
}

LibraryCard factory_card(const FactoryPreset& preset, const UiTexts& texts) {
  return {preset.key, factory_title(texts, preset.key), "full", pat_params_with_override(PatParams{}, preset.pat),
          false};
}

LibraryCard user_card(const UserPreset& preset) {
  return {preset.id, preset.name, preset.scope == "all" ? "full" : "pat", preset.pat, true};
}

std::vector<LibraryCard> library_cards(std::string_view lib_tab, std::span<const FactoryPreset> factory,
                                       std::span<const UserPreset> users,
                                       std::span<const std::string> recent, const UiTexts& texts) {
  std::vector<LibraryCard> cards;
  if (lib_tab == "factory") {
    for (const FactoryPreset& preset : factory) cards.push_back(factory_card(preset, texts));
  } else if (lib_tab == "user") {
    for (const UserPreset& preset : users) cards.push_back(user_card(preset));
  } else if (lib_tab == "recent") {
    for (const FactoryPreset& preset : factory) {
      if (listed(recent, preset.key)) cards.push_back(factory_card(preset, texts));
    }
    for (const UserPreset& preset : users) {
      if (listed(recent, preset.id)) cards.push_back(user_card(preset));
    }
    sort_cards_by_key_order(cards, recent);
  }
  return cards;
}

void filter_preset_list(std::vector<LibraryCard>& cards, std::string_view search, std::string_view scope) {
  std::erase_if(cards, [&](const LibraryCard& card) {
    const bool found = search.empty() || to_lower(card.title).find(search) != std::string::npos;
    const bool in_scope = scope == "all" || card.category == scope;
    return !(found && in_scope);
  });
}

void insert_card_by_key_order(std::vector<LibraryCard>& cards, std::size_t i,
                              std::span<const std::string> keys) {
  while (i > 0 && i < cards.size() && key_place(keys, cards[i].id) < key_place(keys, cards[i - 1].id)) {
    std::swap(cards[i], cards[i - 1]);
    --i;
  }
}

void sort_cards_by_key_order(std::vector<LibraryCard>& cards, std::span<const std::string> keys) {
  if (cards.size() <= 20) {
    for (std::size_t i = 1; i < cards.size(); ++i) insert_card_by_key_order(cards, i, keys);
    return;
  }
  std::stable_sort(cards.begin(), cards.end(), [&](const LibraryCard& a, const LibraryCard& b) {
    return key_place(keys, a.id) < key_place(keys, b.id);
  });
}

}  // namespace ondarine
