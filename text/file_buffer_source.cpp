/*
 * Connects a buffer's source to the job that reads its text, and keeps what that job reports.
 * start_load packs the path, the encoding and the one-shot settings into a request, then runs the
 * job inline or hands it to the reader pool. m_job only observes the job, so each path that ends a
 * load must clear it: accept_load_result on completion, forget_job when the job dies, cancel_load
 * when the load is given up.
 */
#include "file_buffer_source.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "file_load_job.h"
#include "file_reader_pool.h"
#include "file_saver.h"
#include "log.h"
#include "path.h"
#include "text_buffer.h"
#include "text_digest.h"
#include "token_storage.h"
#include "ustring.h"

namespace {

// Stored with release and loaded with acquire, so a thread that sees the hook also sees what was
// written before it was set.
std::atomic<last_used_directory_hook> g_last_used_directory_hook{nullptr};

} // namespace

const load_defect& BufferSource::last_load_defect() const {
    // Static, so the returned reference outlives the call.
    static const load_defect none;
    return none;
}

void set_last_used_directory_hook(last_used_directory_hook hook) {
    g_last_used_directory_hook.store(hook, std::memory_order_release);
}

// m_name is built from m_path, not from the moved-from parameter, so m_path must stay declared
// before m_name.
FileBufferSource::FileBufferSource(std::string path, int32_t encoding)
    : m_path(std::move(path)), m_name(path_basename(substring(m_path)).to_string()),
      m_encoding(encoding) {
    m_file_info.path = substring(m_path);
}

FileBufferSource::~FileBufferSource() {
    if (m_job)
        m_job->cancel();
}

void FileBufferSource::start_load(TextBuffer& buffer, std::unique_ptr<TokenStorage> storage) {
    // Must come first: it clears m_loading_contents, which is filled again below.
    cancel_load();
    file_load_request request = take_load_request();
    m_loading_contents = request.contents;
    auto job =
        std::make_unique<file_load_job>(this, buffer, std::move(storage), std::move(request));
    // Taken before ownership of the job passes on.
    m_job = job.get();
    if (m_load_synchronously) {
        job->run();
        file_load_job::complete(std::move(job));
        return;
    }
    file_reader_pool_submit(std::move(job));
}

file_load_request FileBufferSource::take_load_request() {
    file_load_request request;
    request.path = m_path;
    request.encoding = m_encoding;
    // Exchange leaves a definite null behind, which a moved-from std::function does not promise.
    request.first_line = std::exchange(m_first_line_callback, nullptr);
    request.has_contents = std::exchange(m_has_contents, false);
    request.contents = std::exchange(m_contents, ready_text());
    return request;
}

// An unknown stat keeps the earlier file info, while the defect is replaced in either case.
void FileBufferSource::accept_load_result(file_load_result result) {
    if (result.stat == file_stat_found)
        set_file_info(true, result.info);
    else if (result.stat == file_stat_missing)
        set_file_info(false, file_info());
    m_job = nullptr;
    m_loading_contents = ready_text();
    m_defect = std::move(result.defect);
}

void FileBufferSource::forget_job(const file_load_job* job) {
    // A cancelled job may die after a newer load has begun; the comparison keeps it from clearing
    // the newer job.
    if (m_job == job) {
        m_job = nullptr;
        m_loading_contents = ready_text();
    }
}

void FileBufferSource::cancel_load() {
    m_loading_contents = ready_text();
    if (!m_job)
        return;
    m_job->cancel();
    m_job = nullptr;
}

float FileBufferSource::load_progress() const {
    if (!m_job)
        return 0.0f;
    uint64_t total = m_job->total_bytes();
    if (total == 0)
        return 0.0f;
    // Capped because more bytes may be counted than the total: 150 read of 100 gives 1.5, reported
    // as 1.
    return std::min(1.0f, static_cast<float>(static_cast<double>(m_job->bytes_read()) /
                                             static_cast<double>(total)));
}

std::unique_ptr<OutStream> FileBufferSource::open_output_stream(const save_options& options) {
    return std::make_unique<FileOutStream>(this, m_path, options);
}

void FileBufferSource::make_current() {
    last_used_directory_hook hook = g_last_used_directory_hook.load(std::memory_order_acquire);
    if (hook && !m_path.empty())
        hook(path_dirname(substring(m_path)));
    if (m_job)
        file_reader_pool_move_to_front(m_job);
}

void FileBufferSource::set_contents(substring utf8) {
    auto text = std::make_shared<const std::string>(utf8.begin, utf8.end);
    // The view points into the shared string, whose address stays put when the ready_text is
    // moved.
    m_contents = ready_text{text, substring(*text), false};
    m_has_contents = true;
}

void FileBufferSource::set_escaped_contents(std::shared_ptr<const void> owner, substring body) {
    m_contents = ready_text{std::move(owner), body, true};
    m_has_contents = true;
}

void FileBufferSource::set_file_info(bool found, const file_info& info) {
    if (found) {
        m_stat_state = file_stat_found;
        m_file_was_found = true;
        m_file_info = info;
    } else {
        m_stat_state = file_stat_missing;
        m_file_info = file_info();
    }
    // Both branches replaced the whole record, so the path has to be set again.
    m_file_info.path = substring(m_path);
}

void FileBufferSource::reset_file_info() {
    file_info info;
    if (stat_file(substring(m_path), info)) {
        set_file_info(true, info);
    } else {
        log_line() << "unable to reset file info";
        set_file_info(false, info);
    }
}

std::shared_ptr<const text_digest>
FileBufferSource::text_digest_for(const TextBuffer& buffer) const {
    // The storage address is only compared, never followed. A digest recorded at change count 7 is
    // refused once the count is 8.
    if (m_text_digest && m_text_digest_change_count == buffer.change_count() &&
        m_text_digest_storage == &buffer.storage() && m_text_digest->size == buffer.size())
        return m_text_digest;
    return nullptr;
}

// Call it once the buffer holds the digested text, since the count and storage are taken at this
// moment.
void FileBufferSource::set_text_digest(std::shared_ptr<const text_digest> digest,
                                       const TextBuffer& buffer) {
    m_text_digest = std::move(digest);
    m_text_digest_change_count = buffer.change_count();
    m_text_digest_storage = &buffer.storage();
}
