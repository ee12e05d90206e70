#pragma once
// The stored chat line as the history commands answer it, written from its list
// (wire/page_records.hpp).

#include "cv/core/db/soulseek.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON_DECLARE(cv::core::db::ChatMessage)
