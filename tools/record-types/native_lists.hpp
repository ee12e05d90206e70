#pragma once
// Every native list the page's types are written from, named in this one place.

#include "app/command_answers.hpp"
#include "app/command_table.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/track_fields.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/records/command_results.hpp"
#include "cv/core/records/events.hpp"
#include "cv/core/records/party_fields.hpp"
#include "cv/core/records/record.hpp"
#include "cv/core/records/search_result_fields.hpp"
