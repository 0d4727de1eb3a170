// The cross-promotion catalogue the game ships with: a handful of made-up games of the maker, their
// banner pictures drawn here, written as a folder that works from disk and from promo-server.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/texture.hpp"

namespace fw::app {

struct PromoGame {
  std::string title;
  std::string tagline;
  std::string package;  // store package id
  Color sky;            // top of the picture
  Color ground;         // bottom of the picture
  Color car;
};

// The made-up games, in the order the catalogue lists them per screen.
[[nodiscard]] const std::vector<PromoGame>& ShippedPromoGames();

// [Units: pixels] Size of a drawn banner.
inline constexpr int kBannerWidth = 512;
inline constexpr int kBannerHeight = 256;

// The game's banner: sky, a road with the game's car, its title and tagline. Text is left out when
// no font is found.
[[nodiscard]] Texture DrawPromoBanner(const PromoGame& game);

// Writes <folder>/ad/1.json and <folder>/img/<picture>.png. Returns "" or the reason it failed.
[[nodiscard]] std::string WriteShippedCatalogue(const std::filesystem::path& folder);

}  // namespace fw::app
