/*
 * Exercises the HTTP client over real local connections: a test routes a few paths on a fake
 * server, sends requests through the client, then checks both the reply and what the server
 * logged. The get, post and send calls report failure as an error chain, while fetch and fetch_to
 * report a kind, a status and flags. Any complete answer, whatever its status, is a success; a
 * failure means that no usable answer came through. Handlers run on threads other than the test's,
 * so the flags they wait on are atomic.
 */
#include "cv/base/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "fakes/fake_http.hpp"
#include "support/eventually.hpp"

namespace {

using cv::test::FakeHttpServer;

TEST(HttpTest, GetSendsHeadersAndReadsTheFinalResponse) {
  FakeHttpServer server;
  server.get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Reply", "yes");
    res.set_content("hi there", "text/plain");
  });
  server.get("/boom", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("down", "text/plain");
  });

  auto r = cv::http::get(server.url("/hello?q=1"), {{"User-Agent", "corvane"}, {"X-Token", "abc"}});
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hi there");
  // Header names are looked up without regard to case, and an absent header reads as an empty
  // string, so a caller can't tell it from one sent empty.
  EXPECT_EQ(r->header("x-reply"), "yes");
  EXPECT_EQ(r->header("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(r->header("X-Absent"), "");

  auto log = server.requests();
  // Asserted rather than expected, because the lines below index into the log.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  // The path leaves the query out and the target keeps it, so /hello?q=1 still matches the route
  // /hello.
  EXPECT_EQ(log[0].path, "/hello");
  EXPECT_EQ(log[0].target, "/hello?q=1");
  EXPECT_EQ(log[0].header("User-Agent"), "corvane");
  EXPECT_EQ(log[0].header("X-Token"), "abc");

  // Error statuses are answers, not failures; unrouted paths answer 404.
  auto boom = cv::http::get(server.url("/boom"));
  ASSERT_TRUE(boom) << boom.error().chain();
  EXPECT_EQ(boom->status, 503);
  EXPECT_EQ(boom->body, "down");
  auto missing = cv::http::get(server.url("/nowhere"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(HttpTest, MethodsAndBodiesAreSentAsGiven) {
  FakeHttpServer server;
  // Joins method and body, so a single comparison proves both arrived: PUT with "data" must come
  // back as "PUT:data".
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + ":" + req.body, "text/plain");
  };
  for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) server.on(m, "/x", echo);

  struct Case {
    std::string method, body;
  };
  // POST appears with an empty body and DELETE with a filled one, since the method alone must not
  // decide whether a body is sent.
  for (const Case& c : {Case{"POST", "{}"}, Case{"POST", ""}, Case{"PUT", "data"},
                        Case{"PATCH", "p"}, Case{"DELETE", "d"}, Case{"GET", ""}}) {
    SCOPED_TRACE(c.method + " '" + c.body + "'");
    cv::http::Request req;
    req.method = c.method;
    req.url = server.url("/x");
    req.body = c.body;
    auto r = cv::http::send(req);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->body, c.method + ":" + c.body);
    // No content type is invented for a raw body.
    EXPECT_EQ(server.requests().back().header("Content-Type"), "");
  }
}

TEST(HttpTest, JsonAndFormPosts) {
  FakeHttpServer server;
  server.post("/api", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content(R"({"ok":true})", "application/json");
  });

  auto json = cv::http::post_json(server.url("/api"), R"({"a":[1,2]})", {{"X-Api-Key", "k"}});
  ASSERT_TRUE(json) << json.error().chain();
  EXPECT_EQ(json->status, 201);
  EXPECT_EQ(json->body, R"({"ok":true})");

  // The values hold characters that would break a form apart if sent raw: unescaped, "a b&c=d"
  // would end at the ampersand and start a second field named c. A space is written as %20 and not
  // as a plus sign, and an empty value keeps its name and equals sign.
  auto form = cv::http::post_form(server.url("/api"), {{"method", "auth.getSession"},
                                                       {"text", "a b&c=d"},
                                                       {"name", "Beyonc\xC3\xA9 ~x_y.z-"},
                                                       {"empty", ""}});
  ASSERT_TRUE(form) << form.error().chain();

  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log[0].header("X-Api-Key"), "k");
  EXPECT_EQ(log[0].body, R"({"a":[1,2]})");
  EXPECT_EQ(log[1].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[1].body,
            "method=auth.getSession&text=a%20b%26c%3Dd&name=Beyonc%C3%A9%20~x_y.z-&empty=");
  // The server's own decoding gives back the original value, so the escaping is right for a reader
  // as well as equal to the expected text.
  EXPECT_EQ(log[1].params.find("text")->second, "a b&c=d");
}

TEST(HttpTest, UrlEncodingFollowsRfc3986) {
  struct Case {
    std::string in, out;
  };
  // Encoding goes byte by byte: the two bytes of \xC3\xA9 become %C3%A9, and \xFF is escaped
  // although it is not valid UTF-8. The explicit length 3 keeps the NUL inside "a\0b", which would
  // otherwise cut the string to "a".
  for (const Case& c :
       {Case{"", ""}, Case{"AZaz09-._~", "AZaz09-._~"}, Case{" ", "%20"},
        Case{"+/?#[]@!$&'()*,;=%", "%2B%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2C%3B%3D%25"},
        Case{"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"}, Case{std::string("a\0b", 3), "a%00b"},
        Case{"\x7F\xFF", "%7F%FF"}}) {
    EXPECT_EQ(cv::http::url_encode(c.in), c.out) << c.in;
  }
  EXPECT_EQ(cv::http::build_query({{"track_name", "Hey Jude"}, {"artist_name", "The Beatles"}}),
            "track_name=Hey%20Jude&artist_name=The%20Beatles");
  EXPECT_EQ(cv::http::build_query({}), "");
}

TEST(HttpTest, RedirectsAreFollowedWithinALimit) {
  FakeHttpServer server;
  // The X-Hop header is set on the redirect reply alone, so seeing it in the result would mean
  // that headers of an earlier hop had been mixed in.
  server.get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 302);
    res.set_header("X-Hop", "old");
  });
  server.get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  server.get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });

  auto r = cv::http::get(server.url("/old"));
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "arrived");
  EXPECT_EQ(r->header("X-Hop"), "") << "headers are the final response's";

  // With following turned off the 302 is itself the answer, and Location comes back as the server
  // wrote it, not resolved to a full URL.
  cv::http::Request no_follow;
  no_follow.url = server.url("/old");
  no_follow.follow_redirects = false;
  auto first = cv::http::send(no_follow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(first->header("Location"), "/new");

  // This route points to itself, so only the client's limit ends the request, and the outcome is
  // an error rather than the last 302.
  auto loop = cv::http::get(server.url("/loop"));
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().chain().find("redirect"), std::string::npos) << loop.error().chain();
}

TEST(HttpTest, TransportFailuresAreErrors) {
  FakeHttpServer server;
  std::atomic<bool> release{false};
  server.get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Waits up to 200 times 10 ms, about two seconds, which is far beyond the 100 ms timeout
    // below; the flag lets it stop early.
    for (int i = 0; i < 200 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content("late", "text/plain");
  });

  cv::http::Request slow;
  slow.url = server.url("/slow");
  slow.timeout = std::chrono::milliseconds(100);
  auto timed_out = cv::http::send(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_NE(timed_out.error().chain().find("Timeout"), std::string::npos)
      << timed_out.error().chain();

  // The client has already given up, so the handler can finish now instead of sleeping out its two
  // seconds.
  release = true;

  // The address is taken from a server that is gone by the end of the block, which leaves a
  // well-formed URL with nobody listening behind it.
  std::string closed_url;
  {
    FakeHttpServer gone;
    closed_url = gone.url("/");
  }
  auto refused = cv::http::get(closed_url);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().chain().find("connect"), std::string::npos) << refused.error().chain();

  // An empty string, plain words and a scheme other than HTTP must each come back as an error with
  // some text, not as a crash or an empty reply.
  for (const char* bad : {"", "not a url", "ftp://127.0.0.1/x"}) {
    auto r = cv::http::get(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_FALSE(r.error().chain().empty());
  }
}

TEST(HttpTest, FetchTellsFailureKindsApart) {
  // Declared before the server because the /to-closed handler reads it by reference, so it has to
  // outlive that server.
  std::string closed;
  {
    FakeHttpServer gone;
    closed = gone.url("/x");
  }
  FakeHttpServer server;
  server.get("/to-closed", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(closed, 302);
  });
  server.get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/x", 302);
  });
  server.get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  server.get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    // Promises 64 bytes, writes 4 and then returns false, which breaks off the transfer. The
    // client has the 201 by then, so the failure is one of the body and still carries the status.
    res.set_content_provider(64, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("part", 4);
      return false;
    });
  });
  using cv::http::FailureKind;
  // Status stays 0 unless the failing request got a final response head. The redirect rows keep 0
  // as well, although a 302 was received on the way.
  struct Case {
    std::string url;
    FailureKind kind;
    std::string described;
    long status = 0;
  };
  for (const Case& c : {
           Case{closed, FailureKind::Send, "error sending request for url (" + closed + ")"},
           // The hop that failed is named, not the first URL.
           Case{server.url("/to-closed"), FailureKind::Send,
                "error sending request for url (" + closed + ")"},
           Case{"", FailureKind::Builder, "builder error"},
           Case{"ftp://127.0.0.1/x", FailureKind::Builder, "builder error"},
           Case{server.url("/to-ftp"), FailureKind::Redirect, "error following redirect"},
           Case{server.url("/loop"), FailureKind::Redirect, "error following redirect"},
           Case{server.url("/cut"), FailureKind::Body, "request or response body error", 201},
       }) {
    SCOPED_TRACE(c.url);
    cv::http::Request req;
    req.url = c.url;
    auto r = cv::http::fetch(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    // The described text is compared exactly, while detail only has to say something.
    EXPECT_EQ(cv::http::describe(r.error()), c.described);
    EXPECT_EQ(r.error().status, c.status);
    EXPECT_FALSE(r.error().detail.empty());
  }
}

TEST(HttpTest, ConcurrentRequestsFromManyThreads) {
  FakeHttpServer server;
  server.get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // Each request asks for its own number, t * 10 + i with i below 5: thread 3 on its third turn
  // asks for 32. A reply delivered to the wrong thread would therefore fail the body comparison.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(t * 10 + i);
        auto r = cv::http::get(server.url("/n/" + n));
        if (r && r->status == 200 && r->body == n) ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Eight threads with five requests each make 40. The server must have seen exactly as many, so a
  // silent retry would show up too.
  EXPECT_EQ(ok, 40);
  EXPECT_EQ(server.request_count(), 40u);
}

TEST(HttpTest, FetchToStreamsOnlyTheBodyAskedFor) {
  FakeHttpServer server;
  // 200 KiB is 204800 bytes, a length the cap rows below are measured against.
  const std::string payload(200 * 1024, 'p');
  server.get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/octet-stream");
  });
  server.get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
  });
  // An error page without end: dropped, yet counted against the cap.
  server.get("/endless-error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    // The provider ignores the offset and goes on for as long as the write succeeds, so the
    // transfer ends only when the client hangs up.
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      static const std::string block(16 * 1024, 'e');
      return sink.write(block.data(), block.size());
    });
  });
  struct Case {
    std::string path;
    std::optional<std::uint64_t> cap;
    bool refuse = false;
    long status = 0;  // 0: a failure
    std::size_t streamed = 0;
    bool too_large = false;  // then the sink saw at most the cap
  };
  // The cap is inclusive: 204800 lets the whole payload through and 204799 fails. The error page
  // is held to its cap of 1 MiB even though none of it is wanted.
  const Case cases[] = {
      {"/file", std::nullopt, false, 200, payload.size()},
      {"/file", payload.size(), false, 200, payload.size()},
      {"/file", payload.size() - 1, false, 0, 0, true},
      {"/file", std::nullopt, true, 0, 0},
      {"/missing", std::nullopt, false, 404, 0},
      {"/endless-error", 1024 * 1024, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.cap ? " cap " + std::to_string(*c.cap) : "") +
                 (c.refuse ? " refused" : ""));
    cv::http::Request req;
    req.url = server.url(c.path);
    req.max_body_bytes = c.cap;
    std::string streamed;
    // The piece is a view, so it is copied into streamed. Returning false is how a sink refuses,
    // and that ends the transfer as a failure.
    auto r = cv::http::fetch_to(req, [&](std::string_view piece) {
      streamed.append(piece);
      return !c.refuse;
    });
    // A 404 succeeds here with nothing streamed: the sink is not given the error page, and body
    // stays empty because a wanted body goes to the sink instead.
    if (c.status != 0) {
      ASSERT_TRUE(r) << r.error().detail;
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->body, "");
    } else {
      ASSERT_FALSE(r);
      // Passing the cap and being refused by the sink share one kind, so a caller has to read the
      // two flags to tell them apart.
      EXPECT_EQ(r.error().kind, cv::http::FailureKind::Body);
      EXPECT_EQ(r.error().body_too_large, c.too_large);
      EXPECT_EQ(r.error().refused_by_sink, c.refuse);
    }
    // For a refused transfer neither branch checks the length, since the sink has already stored
    // the piece it turned down.
    if (c.too_large) {
      EXPECT_LE(streamed.size(), *c.cap) << "the sink never sees bytes past the cap";
    } else if (c.status != 0) {
      EXPECT_EQ(streamed.size(), c.streamed);
    }
  }
}

TEST(HttpTest, ACancelledRequestEndsWhereverItIs) {
  // Shared with the handlers, which may still run once the test body has ended.
  auto released = std::make_shared<std::atomic<bool>>(false);
  FakeHttpServer server;
  server.get("/never-answers", [released](const httplib::Request&, httplib::Response& res) {
    while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.status = 204;
  });
  server.get("/stalls-in-the-body", [released](const httplib::Request&, httplib::Response& res) {
    // Announces 1 MiB but sends two bytes at offset 0. The next call has a higher offset and waits
    // there, so the client hangs in the middle of the body until it is cancelled.
    res.set_content_provider(1 << 20, "application/zip",
                             [released](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("PK", 2);
                               // The is_writable check lets the handler leave once the client has
                               // dropped the connection, even before the shared flag is set.
                               while (!*released && sink.is_writable())
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               return false;
                             });
  });
  using cv::http::FailureKind;
  struct Case {
    std::string path;
    FailureKind kind;
  };
  for (const Case& c : {Case{"/never-answers", FailureKind::Send},
                        Case{"/stalls-in-the-body", FailureKind::Body}}) {
    SCOPED_TRACE(c.path);
    // Without this the wait for a count of 1 would also be counting the previous case's request.
    server.clear_requests();
    // Both atomics come before the future: one made by std::async waits for its task when
    // destroyed, so the task can't outlive what it reads and writes.
    std::atomic<bool> cancel{false};
    std::atomic<std::uint64_t> received{0};
    cv::http::Request req;
    req.url = server.url(c.path);
    req.cancelled = [&] { return cancel.load(); };
    // The request blocks, so it runs on its own thread and leaves this one free to pick the moment
    // of cancelling.
    auto pending = std::async(std::launch::async, [&] {
      return cv::http::fetch_to(
          req, [](std::string_view) { return true; },
          [&](std::uint64_t got, std::uint64_t) { received = got; });
    });
    // Cancelling before the server has the request would test a different stage than the one named
    // in the table.
    ASSERT_TRUE(cv::test::eventually([&] { return server.request_count() == 1; }));
    // The body case also waits for the first bytes. A cancel between the request and the reply
    // would be reported as Send and not as Body.
    if (c.kind == FailureKind::Body) {
      ASSERT_TRUE(cv::test::eventually([&] { return received > 0; }));
    }
    cancel = true;
    // The handlers are not released until after the loop, so this returns because of the cancel
    // and not because an answer came.
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().cancelled);
    EXPECT_EQ(r.error().kind, c.kind);
  }
  *released = true;
}

}  // namespace
