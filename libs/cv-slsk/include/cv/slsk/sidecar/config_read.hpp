#pragma once
// Reading values back from slskd.yml as the daemon reads them: by their place in the parsed
// document, not by a scan of its lines, which a secret holding "listen_port:" would fool.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace cv::slsk {

// The scalar at that key path ({"soulseek", "listen_port"}) as text; an empty value gives the
// empty text. None when the text is no YAML document or the key is not there.
std::optional<std::string> slskd_config_value(std::string_view yaml,
                                              std::initializer_list<std::string_view> keys);

}  // namespace cv::slsk
