#pragma once
// Every native list the page's types are written from, named in this one place.

#include "app/command_answers.hpp"
#include "app/command_table.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/track_fields.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/scanner.hpp"
#include "cv/core/records/record.hpp"
#include "cv/player/player_state.hpp"
#include "cv/player/queue_item.hpp"
#include "wire/command_results.hpp"
#include "wire/page_events.hpp"
#include "wire/page_records.hpp"
#include "wire/party_fields.hpp"
#include "wire/player_records.hpp"
#include "wire/search_result_fields.hpp"
