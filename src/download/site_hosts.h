#pragma once

// The host names of outside services that the URL policy, the cookie file and resolution compare
// against: public DNS names in lower case, without a trailing ".".

#include <array>
#include <string_view>

namespace tavolin {

// A URL on one of these, or on any sub-domain of one, is refused. In this order: YouTube's main,
// short-link, privacy-enhanced embed and media-delivery domains, then two more hosts that yt-dlp
// downloads as YouTube (the children's site and the API host's embedded player).
inline constexpr std::array<std::string_view, 6> refusedVideoDomains = {
    "youtube.com",     "youtu.be",        "youtube-nocookie.com",
    "googlevideo.com", "youtubekids.com", "youtube.googleapis.com"};

// The Telegram web client: its stream URLs are refused (the extension saves those itself).
inline constexpr std::string_view telegramWebHost = "web.telegram.org";

// The Douyin web site: a page referer and a numeric video ID make a canonical page URL.
inline constexpr std::string_view douyinWebHost = "www.douyin.com";

// Cookies of these domains are written for the domain and all its sub-domains.
inline constexpr std::array<std::string_view, 2> xCookieDomains = {"x.com", "twitter.com"};

}  // namespace tavolin
