#pragma once
// Addresses of the maker's web pages and update server. They are fixed in the
// program: nothing received over the network ever chooses where a link goes.
//
// The update server (and any folders in front of "Versions") can be set at
// build time with -DPXG_UPDATE_SERVER="http://host/folders/".

#ifndef PXG_UPDATE_SERVER
#define PXG_UPDATE_SERVER "http://www.dorvane.com/"
#endif

// The plain-text file holding the newest released version, for example
// "1.0.20". Fetched without TLS: the server offers it that way, and its
// content only selects which of the program's own texts to show.
constexpr const char* kVersionFileUrl = PXG_UPDATE_SERVER "Versions/pxg41_version.txt";

constexpr const char* kMakerWebsiteUrl = "https://www.dorvane.com";
constexpr const char* kSupportForumUrl = "https://forums.dorvane.com";
// Shown as text when the update check could not reach the server.
constexpr const char* kSoftwarePageUrl = "www.dorvane.com/software";
// The download page of the PXG41A software, linked when a newer version exists.
constexpr const char* kSoftwareDownloadUrl = "https://www.dorvane.com/products/pxg41a/software";
