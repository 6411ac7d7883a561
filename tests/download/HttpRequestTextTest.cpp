#include "HttpRequestText.h"

#include <gtest/gtest.h>

#include "NetworkSettings.h"

namespace {

TEST(SplitAddressTest, SplitsEveryPart) {
  struct Case {
    std::string url, protocol, host, port, path, document;
  };
  const Case cases[] = {
      {"http://tile.example/a/b/c.png", "http", "tile.example", "", "/a/b/", "c.png"},
      {"http://tile.example:8080/12/34/56.png", "http", "tile.example", "8080", "/12/34/", "56.png"},
      {"https://h/t?x=1&y=a/b", "https", "h", "", "/", "t?x=1&y=a/b"},
      {"http://h/dir/", "http", "h", "", "/dir/", ""},
      {"http://h", "http", "h", "", "/", ""},
      {"http://h:81?q", "http", "h", "81", "/", "?q"},
      {"http://h/a.png#frag", "http", "h", "", "/", "a.png"},
      {"http://[::1]:8080/a.png", "http", "[::1]", "8080", "/", "a.png"},
      {"ftp://files/x", "ftp", "files", "", "/", "x"},
      {"no-scheme/x", "", "no-scheme", "", "/", "x"},
      {"", "", "", "", "/", ""},
  };
  for (const Case& c : cases) {
    SplitUrl parts = SplitAddress(c.url);
    EXPECT_EQ(parts.protocol, c.protocol) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.document, c.document) << c.url;
  }
}

TEST(BuildRequestTextTest, DirectAndThroughProxy) {
  const std::string agent = NetworkSettings::kDefaultUserAgent;
  const std::string head = "Host: h.example\r\nAccept: text/html, */*\r\nUser-Agent: " + agent + "\r\n";
  struct Case {
    std::string url, proxy, user, password, agent, expected;
  };
  const Case cases[] = {
      {"http://h.example/a/b/c.png", "", "", "", agent, "GET /a/b/c.png HTTP/1.1\r\n" + head + "\r\n"},
      {"http://h.example:8080/a/b/c.png", "", "user", "pw", agent,
       "GET /a/b/c.png HTTP/1.1\r\n" + head + "\r\n"},
      {"http://h.example/a/b/c.png", "proxy", "", "", agent,
       "GET http://h.example/a/b/c.png HTTP/1.1\r\n" + head + "\r\n"},
      {"http://h.example:8080/c.png?x", "proxy", "", "", agent,
       "GET http://h.example:8080/c.png?x HTTP/1.1\r\n" + head + "\r\n"},
      {"HTTP://h.example:80/c.png", "proxy", "", "", agent,
       "GET http://h.example/c.png HTTP/1.1\r\n" + head + "\r\n"},
      {"http://h.example/c.png", "proxy", "user", "", agent,
       "GET http://h.example/c.png HTTP/1.1\r\n" + head + "Proxy-Authorization: Basic dXNlcjo=\r\n\r\n"},
      {"http://h.example/c.png", "proxy", "Aladdin", "open sesame", agent,
       "GET http://h.example/c.png HTTP/1.1\r\n" + head +
           "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
      {"http://h.example/c.png", "", "", "", "TestAgent/2",
       "GET /c.png HTTP/1.1\r\nHost: h.example\r\nAccept: text/html, */*\r\nUser-Agent: TestAgent/2\r\n\r\n"},
      {"http://h.example/c.png", "", "", "", "",
       "GET /c.png HTTP/1.1\r\nHost: h.example\r\nAccept: text/html, */*\r\n\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildRequestText(SplitAddress(c.url), c.proxy, c.user, c.password, c.agent), c.expected)
        << c.url << " via '" << c.proxy << "'";
}

TEST(HttpRequestTextTest, Base64AndNoCaseNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"user:", "dXNlcjo="},
      {std::string("\0\xff\x80", 3), "AP+A"},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(Base64(bytes), encoded);
  EXPECT_TRUE(EqualsIgnoringCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualsIgnoringCase("Connection", "Connections"));
  EXPECT_EQ(LowerAscii("HTTPS://Tile.Example"), "https://tile.example");
}

}  // namespace
