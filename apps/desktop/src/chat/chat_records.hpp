#pragma once
// The daemon's room directory entries and private messages as the chat commands answer them,
// written from their lists (wire/answer_records.hpp) with the daemon's key names.

#include "cv/slsk/client/conversations.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON_DECLARE(cv::slsk::RoomInfo)
CV_RECORD_JSON_DECLARE(cv::slsk::PrivateMessage)
