#pragma once
// The records the Soulseek commands answer that are made for the page alone, each from its
// list (wire/answer_records.hpp), and the writers of the library's records they answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/core/db/search_history.hpp"
#include "cv/core/records/record.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

struct UpdateRecord {
  CV_UPDATE_RECORD_FIELDS(CV_RECORD_MEMBER)
};

struct Upload {
  CV_UPLOAD_FIELDS(CV_RECORD_MEMBER)
};

struct ShareItem {
  CV_SHARE_ITEM_FIELDS(CV_RECORD_MEMBER)
};

struct PeerStatus {
  CV_PEER_STATUS_FIELDS(CV_RECORD_MEMBER)
};

}  // namespace corvane::wire

CV_RECORD_JSON_DECLARE(corvane::wire::UpdateRecord)
CV_RECORD_JSON_DECLARE(corvane::wire::Upload)
CV_RECORD_JSON_DECLARE(corvane::wire::ShareItem)
CV_RECORD_JSON_DECLARE(corvane::wire::PeerStatus)
CV_RECORD_JSON_DECLARE(cv::core::db::PeerDownloads)
