#include "server/HttpFront.h"

#include <httplib.h>

namespace qserver {

namespace {

constexpr const char* kXmlType = "text/xml; charset=UTF-8";

// The configured path as a regular expression that matches only itself.
std::string literal_pattern(const std::string& path) {
  std::string out;
  for (char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '_' || c == '-';
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string too_large(std::size_t limit) {
  return "The request is larger than " + std::to_string(limit) + " bytes.";
}

}  // namespace

HttpFront::HttpFront(const ServerSettings& settings) : settings_(settings) {}

HttpFront::~HttpFront() = default;

bool HttpFront::bind(std::string* error) {
  if (settings_.use_tls()) {
    auto tls = std::make_unique<httplib::SSLServer>(settings_.tls_cert.c_str(),
                                                    settings_.tls_key.c_str());
    if (!tls->is_valid()) {
      *error = "cannot load the TLS certificate '" + settings_.tls_cert + "' or key '" +
               settings_.tls_key + "'";
      return false;
    }
    http_ = std::move(tls);
  } else {
    http_ = std::make_unique<httplib::Server>();
  }
  httplib::Server& h = *http_;
  std::size_t threads = static_cast<std::size_t>(settings_.threads);
  h.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  h.set_payload_max_length(settings_.max_body);
  h.set_read_timeout(settings_.read_timeout, 0);
  h.set_write_timeout(settings_.read_timeout, 0);
  h.set_keep_alive_max_count(1000);
  h.set_tcp_nodelay(true);

  // Bodies are read here, not by the library: it would keep a chunked body
  // or one without a length whatever its size, and for a too-large length it
  // would first read the whole body before answering.
  std::string pattern = literal_pattern(settings_.path);
  h.Post(pattern, [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    std::size_t limit = settings_.max_body;
    auto refuse = [&](int status, const std::string& why) {
      res.status = status;
      res.set_header("Connection", "close");
      res.set_content(server_->refuse(WireError{kErrBadRequest, {}, why}), kXmlType);
    };
    if (req.is_multipart_form_data()) {
      refuse(400, "A request is an XML document, not a form.");
      return;
    }
    if (req.has_header("Content-Length") &&
        req.get_header_value<uint64_t>("Content-Length") > limit) {
      refuse(413, too_large(limit));
      return;
    }
    std::string body;
    bool over = false;
    bool read = reader([&](const char* data, std::size_t n) {
      if (body.size() + n > limit) {
        over = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (over) {
      refuse(413, too_large(limit));
    } else if (!read) {
      refuse(400, "The request body could not be read whole.");
    } else {
      res.status = 200;
      res.set_content(server_->handle(body), kXmlType);
    }
  });
  // A POST without a body.
  h.Post(pattern, [this](const httplib::Request& req, httplib::Response& res) {
    res.status = 200;
    res.set_content(server_->handle(req.body), kXmlType);
  });

  h.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req,
                                                                 httplib::Response& res) {
    // Refusals made above already carry their document.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string why;
    switch (res.status) {
      case 413:
        why = too_large(settings_.max_body);
        break;
      case 404:
      case 405:
        why = req.path == settings_.path ? "Requests are sent with POST."
                                         : "Requests go to " + settings_.path + ".";
        break;
      default:
        why = "The HTTP request could not be read (status " + std::to_string(res.status) + ").";
        break;
    }
    WireError e{kErrBadRequest, {}, why};
    res.set_content(server_->refuse(e), kXmlType);
    return httplib::Server::HandlerResponse::Handled;
  }));

  h.set_exception_handler([this](const httplib::Request&, httplib::Response& res,
                                 std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "quarnel-server: request failed: %s\n", what.c_str());
    res.status = 500;
    WireError e{kErrServer, {}, "The server failed to answer; nothing was stored."};
    res.set_content(server_->refuse(e), kXmlType);
  });

  if (settings_.port == 0) {
    port_ = h.bind_to_any_port(settings_.address);
    if (port_ <= 0) {
      *error = "cannot listen on " + settings_.address;
      return false;
    }
  } else {
    if (!h.bind_to_port(settings_.address, settings_.port)) {
      *error = "cannot listen on " + settings_.address + " port " + std::to_string(settings_.port);
      return false;
    }
    port_ = settings_.port;
  }
  return true;
}

bool HttpFront::run(ListServer& server) {
  server_ = &server;
  return http_->listen_after_bind();
}

void HttpFront::stop() {
  if (http_) http_->stop();
}

}  // namespace qserver
