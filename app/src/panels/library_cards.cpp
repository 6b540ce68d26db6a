/*
 * Builds the preset library's cards for the chosen tab, narrows them by search and scope, and
 * keeps the result between calls. LibraryCardCache::cards is the entry that runs these steps in
 * order: it returns the stored list while its inputs compare equal, and otherwise calls
 * library_cards and then filter_preset_list. An unknown tab gives an empty list.
 */
#include "panels/library_cards.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "presets/record_merge.hpp"
#include "ui/kit/text_case.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

// The place of each key in `keys`, its first one when it occurs twice.
using KeyPlaces = std::unordered_map<std::string_view, std::size_t>;

// The map holds views into `keys`, so the strings must outlive it.
KeyPlaces key_places(std::span<const std::string> keys) {
  KeyPlaces places;
  places.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) places.try_emplace(keys[i], i);
  return places;
}

// The place of `id`; past every place when it is not listed.
std::size_t key_place(const KeyPlaces& places, std::string_view id) {
  const auto found = places.find(id);
  return found == places.end() ? std::numeric_limits<std::size_t>::max() : found->second;
}

}  // namespace

std::string factory_title(const UiTexts& texts, std::string_view key) {
  // The lookup may answer the key itself, so the key outlives the copy.
  const std::string text_key = "factoryNames." + std::string(key);
  return std::string(texts.get(text_key));
}

// The preset's pattern is laid over default parameters, so the card carries a complete record.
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
    // Cards are gathered in factory and then user order and sorted by recency afterwards. A recent
    // id that matches no preset simply yields no card.
    const KeyPlaces places = key_places(recent);
    for (const FactoryPreset& preset : factory) {
      if (places.contains(preset.key)) cards.push_back(factory_card(preset, texts));
    }
    for (const UserPreset& preset : users) {
      if (places.contains(preset.id)) cards.push_back(user_card(preset));
    }
    sort_cards_by_key_order(cards, recent);
  }
  return cards;
}

void filter_preset_list(std::vector<LibraryCard>& cards, std::string_view search, std::string_view scope) {
  std::erase_if(cards, [&](const LibraryCard& card) {
    // Only the title is lowered, so the search text has to arrive in lower case to match.
    const bool found = search.empty() || to_lower(card.title).find(search) != std::string::npos;
    const bool in_scope = scope == "all" || card.category == scope;
    return !(found && in_scope);
  });
}

// With keys b, a and cards a, c, b the pairs are (1,0), (max,1), (0,2), which sort to b, a, c:
// unlisted cards go last.
void sort_cards_by_key_order(std::vector<LibraryCard>& cards, std::span<const std::string> keys) {
  // Looked up once per card, not searched for in every comparison: the lists have no length limit.
  const KeyPlaces places = key_places(keys);
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (place, index)
  order.reserve(cards.size());
  for (std::size_t i = 0; i < cards.size(); ++i) order.emplace_back(key_place(places, cards[i].id), i);
  std::ranges::sort(order);  // the index breaks ties, so equal places keep their order
  std::vector<LibraryCard> sorted;
  sorted.reserve(cards.size());
  for (const auto& [place, index] : order) sorted.push_back(std::move(cards[index]));
  cards = std::move(sorted);
}

// The user list is compared by address and length, the recent ids one by one. The returned
// reference shows the new content after a later rebuild, so callers should not hold on to its
// elements.
const std::vector<LibraryCard>& LibraryCardCache::cards(const LibraryCardSource& source,
                                                        std::span<const FactoryPreset> factory,
                                                        std::span<const UserPreset> users,
                                                        std::span<const std::string> recent,
                                                        const UiTexts& texts) {
  const bool same = built_ && source == source_ && users.data() == users_data_ && users.size() == users_size_ &&
                    texts.lang() == lang_ && std::ranges::equal(recent, recent_);
  if (same) return cards_;
  cards_ = library_cards(source.lib_tab, factory, users, recent, texts);
  filter_preset_list(cards_, source.search, source.scope);
  source_ = source;
  users_data_ = users.data();
  users_size_ = users.size();
  lang_ = texts.lang();
  // Copied because the span only borrows the caller's ids, and the next call needs the old ones to
  // compare with.
  recent_.assign(recent.begin(), recent.end());
  built_ = true;
  return cards_;
}

}  // namespace ondarine
