#include "platform/linux/body_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file_read.h"
#include "platform/main_thread.h"

namespace qn::platform::gtk {

namespace {

constexpr std::uint64_t chunk_size = 2u << 20;
// Chunks read and not yet handed out, the one being handed out included:
// the disk works on the next while WebKit takes the current one.
constexpr std::size_t chunks_ahead = 2;

using Chunk = std::shared_ptr<const std::string>;

// Everything but the disk reads happens on the main thread, so nothing
// here needs a lock.
struct Reader {
    FileBody body;
    Offload offload;
    std::uint64_t next_offset = 0;  // where the next chunk starts
    std::uint64_t unread = 0;       // bytes not yet asked of the disk
    std::deque<Chunk> ready;
    std::size_t taken = 0;  // bytes of the first ready chunk handed out
    bool reading = false;
    bool dropped = false;  // the stream is gone: nothing more is read
    std::optional<std::string> failure;
    // The read that found nothing to hand out yet, with its buffer.
    GTask* waiting = nullptr;
    void* into = nullptr;
    std::size_t wanted = 0;
};

std::size_t take(Reader& r) {
    const std::string& front = *r.ready.front();
    const std::size_t n = std::min({r.wanted, most_piece_bytes, front.size() - r.taken});
    std::memcpy(r.into, front.data() + r.taken, n);
    r.taken += n;
    if (r.taken == front.size()) {
        r.ready.pop_front();
        r.taken = 0;
    }
    return n;
}

bool finished(const Reader& r) { return r.unread == 0 && !r.reading && r.ready.empty(); }

// Answers the waiting read once there is something to answer it with.
void answer_waiting(Reader& r) {
    if (r.waiting == nullptr) return;
    if (r.ready.empty() && !r.failure && !finished(r)) return;
    GTask* task = std::exchange(r.waiting, nullptr);
    if (!r.ready.empty()) {
        g_task_return_int(task, static_cast<gssize>(take(r)));
    } else if (r.failure) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", r.failure->c_str());
    } else {
        g_task_return_int(task, 0);
    }
    g_object_unref(task);
}

// The chunk at `offset`; on a failure `err` is set, to the errno or to -1
// when the file shrank under us.
Chunk read_chunk(const base::Fd& fd, std::uint64_t offset, std::size_t size, int& err) {
    auto bytes = std::make_shared<std::string>(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        auto* into = reinterpret_cast<std::uint8_t*>(bytes->data() + done);
        auto got = base::file_read::read_some_at(fd, std::span<std::uint8_t>(into, size - done), offset + done);
        if (!got || *got == 0) {
            err = got ? -1 : got.error();
            break;
        }
        done += *got;
    }
    return bytes;
}

void read_ahead(const std::shared_ptr<Reader>& r);

void delivered(const std::shared_ptr<Reader>& r, Chunk chunk, int err) {
    r->reading = false;
    if (r->dropped) return;
    if (err > 0) {
        r->failure = base::os_error(err).message;
    } else if (err < 0) {
        r->failure = "the file ended before its announced length";
    } else if (!chunk->empty()) {
        r->ready.push_back(std::move(chunk));
    }
    answer_waiting(*r);
    read_ahead(r);
}

void read_ahead(const std::shared_ptr<Reader>& r) {
    if (r->reading || r->dropped || r->failure || r->unread == 0 || r->ready.size() >= chunks_ahead) return;
    const std::uint64_t offset = r->next_offset;
    const auto size = static_cast<std::size_t>(std::min(chunk_size, r->unread));
    r->next_offset += size;
    r->unread -= size;
    r->reading = true;
    r->offload([r, offset, size] {
        int err = 0;
        Chunk chunk = read_chunk(*r->body.fd, offset, size, err);
        run_on_main([r, chunk = std::move(chunk), err] { delivered(r, chunk, err); });
    });
}

}  // namespace

}  // namespace qn::platform::gtk

// ---------------------------------------------------------------- the GObject

struct QnBodyStream {
    GInputStream parent;
    std::shared_ptr<qn::platform::gtk::Reader>* reader;
};

struct QnBodyStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(QnBodyStream, qn_body_stream, G_TYPE_INPUT_STREAM)

namespace {

std::shared_ptr<qn::platform::gtk::Reader>& reader_of(GInputStream* stream) {
    return *reinterpret_cast<QnBodyStream*>(stream)->reader;
}

gssize body_read(GInputStream* /*stream*/, void* /*buffer*/, gsize /*count*/, GCancellable* /*cancellable*/,
                 GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "file bodies are read asynchronously");
    return -1;
}

void body_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                     GAsyncReadyCallback callback, gpointer data) {
    auto& r = reader_of(stream);
    GTask* task = g_task_new(stream, cancellable, callback, data);
    g_task_set_priority(task, priority);
    if (count == 0) {
        g_task_return_int(task, 0);
        g_object_unref(task);
        return;
    }
    r->waiting = task;
    r->into = buffer;
    r->wanted = count;
    qn::platform::gtk::answer_waiting(*r);
    qn::platform::gtk::read_ahead(r);
}

gssize body_read_finish(GInputStream* /*stream*/, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

}  // namespace

static void qn_body_stream_finalize(GObject* object) {
    auto* reader = reinterpret_cast<QnBodyStream*>(object)->reader;
    (*reader)->dropped = true;  // a read still on the pool finds it so
    (*reader)->ready.clear();
    delete reader;
    G_OBJECT_CLASS(qn_body_stream_parent_class)->finalize(object);
}

static void qn_body_stream_class_init(QnBodyStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = qn_body_stream_finalize;
    GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = body_read;
    input->read_async = body_read_async;
    input->read_finish = body_read_finish;
}

static void qn_body_stream_init(QnBodyStream* self) {
    self->reader = new std::shared_ptr<qn::platform::gtk::Reader>(std::make_shared<qn::platform::gtk::Reader>());
}

namespace qn::platform::gtk {

namespace {

QnBodyStream* new_stream() {
    return static_cast<QnBodyStream*>(g_object_new(qn_body_stream_get_type(), nullptr));
}

}  // namespace

GInputStream* memory_body_stream(std::string body) {
    QnBodyStream* stream = new_stream();
    if (!body.empty()) (*stream->reader)->ready.push_back(std::make_shared<const std::string>(std::move(body)));
    return G_INPUT_STREAM(stream);
}

GInputStream* file_body_stream(FileBody body, Offload offload) {
    QnBodyStream* stream = new_stream();
    std::shared_ptr<Reader>& r = *stream->reader;
    r->next_offset = body.offset;
    r->unread = body.length;
    r->body = std::move(body);
    r->offload = std::move(offload);
    // The first chunk is on its way while WebKit reads the answer's head.
    read_ahead(r);
    return G_INPUT_STREAM(stream);
}

}  // namespace qn::platform::gtk
