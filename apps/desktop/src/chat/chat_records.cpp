/*
 * Defines both records' JSON conversion once, from their shared field lists.
 */
#include "chat/chat_records.hpp"

#include "wire/answer_records.hpp"

CV_RECORD_JSON_DEFINE(cv::slsk::RoomInfo, CV_ROOM_INFO_FIELDS)
CV_RECORD_JSON_DEFINE(cv::slsk::PrivateMessage, CV_PRIVATE_MESSAGE_FIELDS)
