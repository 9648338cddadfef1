/*
 * Loads the people who have an e-mail address from the enabled desktop address books, through
 * GLib's asynchronous calls. Start() obtains the source registry, Connect() opens each book,
 * OnContacts() gathers its people into the shared Load, and the last book to answer makes
 * Finished() publish the list and call the listeners. Load::pending counts the books still to
 * answer, so a book that ends, even by failing, must report through SourceDone() once. Reset() and
 * destruction clear the load's owner, after which late callbacks only free what they were given.
 */
#include "platform/DesktopContacts.h"

#include <libebook/libebook.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <sys/stat.h>

#include "core/tls.h"

// One load: every async call holds a reference, so a callback that comes
// after Reset() (cancelled) finds its load and frees what it got.
struct DesktopContacts::Impl {
  struct Load {
    DesktopContacts* owner = nullptr;  // null once the load is abandoned
    GCancellable* cancel = nullptr;
    int pending = 0;
    std::vector<DesktopContact> collected;
    ~Load() {
      if (cancel != nullptr) g_object_unref(cancel);
    }
  };
  using LoadRef = std::shared_ptr<Load>;

  LoadRef current;
  ESourceRegistry* registry = nullptr;
  QTimer* pump = nullptr;  // only where Qt's loop does not run GLib's

  ~Impl() {
    Abandon();
    if (registry != nullptr) g_object_unref(registry);
    delete pump;
  }

  void Abandon() {
    // The owner is cleared before the cancel, so a callback that runs from here on sees an
    // abandoned load and does not call back into it.
    if (current) {
      current->owner = nullptr;
      g_cancellable_cancel(current->cancel);
      current.reset();
    }
  }

  // The reference travels through GLib's untyped user data in a heap box. Each Hold() needs
  // exactly one Take(), which deletes the box, so a callback calls Take() before it can return.
  static gpointer Hold(const LoadRef& load) { return new LoadRef(load); }
  static LoadRef Take(gpointer data) {
    std::unique_ptr<LoadRef> box(static_cast<LoadRef*>(data));
    return *box;
  }

  static void OnRegistry(GObject*, GAsyncResult* result, gpointer data) {
    LoadRef load = Take(data);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_finish(result, &error);
    if (registry == nullptr) {
      if (load->owner != nullptr) {
        thread_log() << "kd: no desktop address book: " << (error ? error->message : "?") << "\n";
        load->owner->Failed();
      }
      g_clear_error(&error);
      return;
    }
    // The finish call handed over a reference to the registry, which has to be dropped here
    // because no owner is left to keep it.
    if (load->owner == nullptr) {
      g_object_unref(registry);
      return;
    }
    Impl& self = *load->owner->impl_;
    if (self.registry != nullptr) g_object_unref(self.registry);
    self.registry = registry;
    self.Connect(load);
  }

  // Raises pending once per book. The callbacks come from the main loop, not from inside the
  // connect call, so the count is complete before the first SourceDone(): three books give 3, then
  // 2, 1, 0.
  void Connect(const LoadRef& load) {
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_ADDRESS_BOOK);
    for (GList* l = sources; l != nullptr; l = l->next) {
      ++load->pending;
      // (guint32)-1: do not wait for a remote book to come online.
      e_book_client_connect(E_SOURCE(l->data), static_cast<guint32>(-1), load->cancel,
                            &Impl::OnConnected, Hold(load));
    }
    g_list_free_full(sources, g_object_unref);
    // With no enabled book no callback would ever come, so the load ends here, as kReady with an
    // empty list.
    if (load->pending == 0) load->owner->Finished();
  }

  static void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    LoadRef load = Take(data);
    GError* error = nullptr;
    EClient* client = e_book_client_connect_finish(result, &error);
    // A book that cannot be opened is counted as done and the others go on; it does not make the
    // load fail.
    if (client == nullptr || load->owner == nullptr) {
      if (error != nullptr && load->owner != nullptr)
        thread_log() << "kd: desktop address book not opened: " << error->message << "\n";
      g_clear_error(&error);
      if (client != nullptr) g_object_unref(client);
      if (load->owner != nullptr) load->owner->SourceDone();
      return;
    }
    e_book_client_get_contacts(E_BOOK_CLIENT(client), "(exists \"email\")", load->cancel,
                               &Impl::OnContacts, Hold(load));
    g_object_unref(client);  // the call keeps its own reference
  }

  static void OnContacts(GObject* source, GAsyncResult* result, gpointer data) {
    LoadRef load = Take(data);
    GSList* found = nullptr;
    GError* error = nullptr;
    const gboolean ok =
        e_book_client_get_contacts_finish(E_BOOK_CLIENT(source), result, &found, &error);
    if (!ok && error != nullptr && load->owner != nullptr)
      thread_log() << "kd: desktop address book not read: " << error->message << "\n";
    g_clear_error(&error);
    std::vector<DesktopContact> got;
    for (GSList* l = found; l != nullptr; l = l->next) {
      EContact* contact = E_CONTACT(l->data);
      DesktopContact person;
      if (const auto* name = static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FULL_NAME)))
        person.name = name;
      // Unlike the name, which stays the contact's own, this list is a copy, and both its nodes
      // and its strings must be freed.
      auto* emails = static_cast<GList*>(e_contact_get(contact, E_CONTACT_EMAIL));
      for (GList* e = emails; e != nullptr; e = e->next)
        if (e->data != nullptr && *static_cast<const char*>(e->data) != '\0')
          person.emails.emplace_back(static_cast<const char*>(e->data));
      g_list_free_full(emails, g_free);
      if (!person.emails.empty()) got.push_back(std::move(person));
    }
    g_slist_free_full(found, g_object_unref);
    // Checked only after the results are freed, so an abandoned load leaks nothing.
    if (load->owner == nullptr) return;
    for (DesktopContact& c : got) load->collected.push_back(std::move(c));
    load->owner->SourceDone();
  }
};

namespace {

// A session bus the address-book service could answer on: without one,
// GLib would try to start a bus of its own.
bool session_bus_present() {
  // A non-empty address is taken as it stands, without a connection attempt. Otherwise a socket
  // must exist at the usual place, for example /run/user/1000/bus for a runtime directory of
  // /run/user/1000.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool loop_runs_glib() {
  const QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  return d != nullptr && QByteArray(d->metaObject()->className()).contains("Glib");
}

}  // namespace

DesktopContacts& DesktopContacts::instance() {
  static DesktopContacts contacts;
  return contacts;
}

DesktopContacts::DesktopContacts() : impl_(std::make_unique<Impl>()) {}
DesktopContacts::~DesktopContacts() = default;

void DesktopContacts::Start() {
  // Only kIdle gets past this test, so another attempt after kUnavailable needs Reset() first.
  if (state_ == State::kLoading || state_ == State::kReady || state_ == State::kUnavailable)
    return;
  if (!session_bus_present()) {
    state_ = State::kUnavailable;
    Notify();
    return;
  }
  state_ = State::kLoading;
  auto load = std::make_shared<Impl::Load>();
  load->owner = this;
  load->cancel = g_cancellable_new();
  impl_->current = load;
  if (!loop_runs_glib() && impl_->pump == nullptr && QCoreApplication::instance() != nullptr) {
    // Every 20 ms the timer runs whatever is ready on GLib's default context, without blocking.
    // Without it the callbacks would not arrive under a Qt loop that does not drive GLib.
    impl_->pump = new QTimer;
    QObject::connect(impl_->pump, &QTimer::timeout,
                     [] { while (g_main_context_iteration(nullptr, FALSE)) {} });
    impl_->pump->start(20);
  }
  // The registry outlives Reset(), so a later load goes straight to the books.
  if (impl_->registry != nullptr) {
    impl_->Connect(load);
    return;
  }
  e_source_registry_new(load->cancel, &Impl::OnRegistry, Impl::Hold(load));
}

void DesktopContacts::Reset() {
  impl_->Abandon();
  contacts_.clear();
  state_ = State::kIdle;
  if (impl_->pump != nullptr) impl_->pump->stop();
  delete impl_->pump;
  impl_->pump = nullptr;
}

bool DesktopContacts::WaitLoaded(int timeout_ms) {
  if (state_ != State::kLoading) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  // The listener refers to locals of this call, so it must be unsubscribed before the return.
  const int token = Subscribe([&] {
    if (state_ != State::kLoading) loop.quit();
  });
  timer.start(timeout_ms);
  if (state_ == State::kLoading) loop.exec();
  Unsubscribe(token);
  return state_ != State::kLoading;
}

int DesktopContacts::Subscribe(std::function<void()> on_change) {
  const int token = next_token_++;
  listeners_.emplace(token, std::move(on_change));
  return token;
}

void DesktopContacts::Unsubscribe(int token) { listeners_.erase(token); }

void DesktopContacts::SourceDone() {
  if (impl_->current && --impl_->current->pending == 0) Finished();
}

void DesktopContacts::Finished() {
  Impl::LoadRef& load = impl_->current;
  if (!load) return;
  // The load is dropped and the state set before Notify(), so listeners, WaitLoaded()'s among
  // them, see the finished state and may call Reset() or Start().
  contacts_ = std::move(load->collected);
  impl_->current.reset();
  state_ = State::kReady;
  thread_log() << "kd: " << contacts_.size() << " people in the desktop address books\n";
  Notify();
}

void DesktopContacts::Failed() {
  impl_->current.reset();
  state_ = State::kUnavailable;
  Notify();
}

void DesktopContacts::Notify() {
  // A listener may unsubscribe itself.
  const auto listeners = listeners_;
  // The loop runs over the copy but asks the live map, so a listener removed by an earlier one is
  // skipped, and one added meanwhile waits for the next change.
  for (const auto& [token, call] : listeners)
    if (listeners_.count(token) != 0) call();
}
