// `ferrowyn promo-server`: serves a cross-promotion catalogue folder over HTTP; `ferrowyn
// promo-catalogue`: writes the catalogue the game ships with.
#include <fmt/format.h>
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/commands.hpp"
#include "app/promo_catalogue.hpp"

namespace fw::app {

namespace {

struct ServerOptions {
  std::string root;
  std::string host = "127.0.0.1";
  int port = 8080;
};

[[noreturn]] void Fail(const std::string& command, const std::string& message) {
  fmt::print(stderr, "ferrowyn {}: {}\n", command, message);
  throw CLI::RuntimeError(1);
}

void Serve(const ServerOptions& o) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(o.root, ec);
  if (ec || !std::filesystem::is_directory(root)) Fail("promo-server", "no folder " + o.root);
  if (!std::filesystem::is_regular_file(root / "ad" / "1.json")) {
    fmt::print(stderr, "ferrowyn promo-server: warning: {} holds no ad/1.json\n", root.string());
  }

  // Signals are taken by a thread of their own, so that stopping is not done inside a handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);  // sent by this program itself when listening ends on its own
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  httplib::Server server;
  // Files only, read-only: httplib refuses paths that climb out of the folder.
  if (!server.set_mount_point("/", root.string())) Fail("promo-server", "cannot serve " + root.string());
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    fmt::print("{} {} {}\n", req.method, req.path, res.status);
    std::fflush(stdout);
  });
  int port = o.port;
  if (port == 0) {
    port = server.bind_to_any_port(o.host);
  } else if (!server.bind_to_port(o.host, port)) {
    port = -1;
  }
  if (port <= 0) Fail("promo-server", fmt::format("cannot listen on {}:{}", o.host, o.port));
  fmt::print("ferrowyn promo-server: serving {} at http://{}:{}/ (catalogue http://{}:{}/ad/1.json)\n",
             root.string(), o.host, port, o.host, port);
  std::fflush(stdout);

  std::atomic<bool> signalled{false};
  std::thread stopper([&server, &signalled, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    signalled = true;
    server.stop();
  });
  server.listen_after_bind();
  // listen ended on its own (an error): wake the stopper so that it can be joined.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGUSR1);
  stopper.join();
  fmt::print("ferrowyn promo-server: stopped\n");
}

}  // namespace

void AddPromoCommands(CLI::App& app) {
  auto o = std::make_shared<ServerOptions>();
  CLI::App* serve = app.add_subcommand("promo-server", "Serve a cross-promotion catalogue folder over HTTP");
  serve->add_option("--root", o->root, "The folder holding ad/1.json and its pictures")->required();
  serve->add_option("--port", o->port, "Port to listen on (0 picks a free one)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  serve->add_option("--host", o->host, "Address to listen on")->capture_default_str();
  serve->callback([o] { Serve(*o); });

  auto out = std::make_shared<std::string>();
  CLI::App* write =
      app.add_subcommand("promo-catalogue", "Write the cross-promotion catalogue the game ships with");
  write->add_option("-o,--output", *out, "Folder to write ad/1.json and img/ into")->required();
  write->callback([out] {
    const std::string error = WriteShippedCatalogue(*out);
    if (!error.empty()) Fail("promo-catalogue", error);
    fmt::print("wrote the cross-promotion catalogue to {}\n", *out);
  });
}

}  // namespace fw::app
