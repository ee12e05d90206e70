/*
 * Defines the JSON writers that the header declares, each from the field list that also names the
 * record's members.
 */
#include "wire/soulseek_answers.hpp"

CV_RECORD_JSON_DEFINE(corvane::wire::UpdateRecord, CV_UPDATE_RECORD_FIELDS)
CV_RECORD_JSON_DEFINE(corvane::wire::Upload, CV_UPLOAD_FIELDS)
CV_RECORD_JSON_DEFINE(corvane::wire::ShareItem, CV_SHARE_ITEM_FIELDS)
CV_RECORD_JSON_DEFINE(corvane::wire::PeerStatus, CV_PEER_STATUS_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::PeerDownloads, CV_PEER_DOWNLOADS_FIELDS)
