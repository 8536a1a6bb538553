// The version text written into the database file and the page's footer.
#pragma once

constexpr const char* kHitcoveVersion = "2.3.0 (Beta)";
