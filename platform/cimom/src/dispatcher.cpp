#include "cimom/dispatcher.h"

#include "xcunative/objects.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cimom/cimxml_class.h"
#include "cimom/context.h"
#include "cimom/request_arena.h"
#include "cimom/retype.h"
#include "xcucimxml/cimxml.h"
#include "take_text.h"

namespace xcu::cimom {

namespace {

using xcu::cimxml::ReturnForm;

// A CIM error to be answered as an ERROR element.
struct CimError {
    int code;
    std::string text;
};

CimError from_status(const CMPIStatus &st) { return {st.rc, take_text(st.msg)}; }

void release_msg(const CMPIStatus &st) {
    if (st.msg)
        st.msg->ft->release(st.msg);
}

std::string error_answer(const xcu::cimxml::Request &req, const CimError &e) {
    // Codes beyond the CIM status codes (the broker's own) become FAILED.
    int code = (e.code < 1 || e.code > 17) ? CMPI_RC_ERR_FAILED : e.code;
    std::string out;
    xcu::cimxml::encode_error_response(
        out, req.id, req.kind, req.method, static_cast<CMPIrc>(code),
        e.text.empty() ? cim_status_text(code) : std::string_view(e.text));
    return out;
}

// The named parameter of the request, when it was sent.
std::optional<CMPIData> param(const xcu::cimxml::Request &req, const char *name) {
    if (!req.params)
        return std::nullopt;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    CMPIData d = req.params->ft->getArg(req.params.get(), name, &st);
    if (st.rc != CMPI_RC_OK)
        return std::nullopt;
    return d;
}

bool is_null(const std::optional<CMPIData> &d) { return !d || (d->state & CMPI_nullValue); }

bool flag(const xcu::cimxml::Request &req, const char *name, bool def, CimError &err) {
    std::optional<CMPIData> p = param(req, name);
    if (is_null(p))
        return def;
    if (p->type != CMPI_boolean) {
        err = {CMPI_RC_ERR_INVALID_PARAMETER, std::string(name) + " must be TRUE or FALSE"};
        return def;
    }
    return p->value.boolean != 0;
}

std::string text_param(const xcu::cimxml::Request &req, const char *name) {
    std::optional<CMPIData> p = param(req, name);
    return !is_null(p) && p->type == CMPI_string ? std::string(native::text_of(p->value.string))
                                                 : "";
}

std::string class_param(const xcu::cimxml::Request &req, const char *name) {
    std::optional<CMPIData> p = param(req, name);
    if (is_null(p))
        return "";
    if (p->type == CMPI_ref && p->value.ref)
        return path_class(p->value.ref);
    return p->type == CMPI_string ? std::string(native::text_of(p->value.string)) : "";
}

// PropertyList as a null-terminated list (nullptr for "all").
struct PropertyList {
    std::vector<std::string> names;
    std::vector<const char *> ptrs;
    bool present = false;
    const char **get() { return present ? ptrs.data() : nullptr; }
    void seal() {
        present = true;
        for (const auto &n : names) ptrs.push_back(n.c_str());
        ptrs.push_back(nullptr);
    }
};

PropertyList property_list(const xcu::cimxml::Request &req) {
    PropertyList pl;
    std::optional<CMPIData> p = param(req, "PropertyList");
    if (is_null(p))
        return pl;
    if (p->type == CMPI_string) {
        pl.names.emplace_back(native::text_of(p->value.string));
    } else if (p->type == CMPI_stringA && p->value.array) {
        CMPICount n = p->value.array->ft->getSize(p->value.array, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIData e = p->value.array->ft->getElementAt(p->value.array, i, nullptr);
            if (!(e.state & CMPI_nullValue))
                pl.names.emplace_back(native::text_of(e.value.string));
        }
    }
    pl.seal();
    return pl;
}

// What a provider returned, as the items of an answer: only those of the
// answer's kind, with the request's namespace where the provider left it out.
// An instance is named by its key properties, as sfcb names it: a provider
// may make an instance on a path without keys and set the keys as
// properties only.
class Items {
   public:
    Items(const CMPIResult *result, const std::string &ns, const ClassRepository &repo)
        : result_(result), ns_(ns), repo_(repo) {}

    // The instances with their names complete, in the request's namespace
    // where the provider left it out.
    std::vector<CMPIData> instances() { return collect(true); }

    // One returned item as an instance for VALUE.NAMEDINSTANCE, whose
    // INSTANCENAME and INSTANCE name no namespace, so none is filled in;
    // nothing for an item that is no instance.
    std::optional<CMPIData> named_instance(const CMPIData &d) { return instance(d, false); }

    std::vector<CMPIData> paths() {
        std::vector<CMPIData> out;
        for (CMPICount i = 0; i < native_result_count(result_); ++i) {
            CMPIData d = native_result_at(result_, i);
            if (d.type != CMPI_ref || !d.value.ref)
                continue;
            if (path_namespace(d.value.ref).empty()) {
                native::Owned<CMPIObjectPath> copy(d.value.ref->ft->clone(d.value.ref, nullptr));
                if (!copy)
                    continue;
                copy->ft->setNameSpace(copy.get(), ns_.c_str());
                d.value.ref = copy.get();
                paths_.push_back(std::move(copy));
            }
            out.push_back(d);
        }
        return out;
    }

   private:
    std::vector<CMPIData> collect(bool with_namespace) {
        std::vector<CMPIData> out;
        const CMPICount n = native_result_count(result_);
        out.reserve(n);
        for (CMPICount i = 0; i < n; ++i) {
            if (std::optional<CMPIData> d = instance(native_result_at(result_, i), with_namespace))
                out.push_back(*d);
        }
        return out;
    }

    std::optional<CMPIData> instance(CMPIData d, bool with_namespace) {
        if (d.type != CMPI_instance || !d.value.inst)
            return std::nullopt;
        if (const CMPIInstance *complete = completed(d.value.inst, with_namespace))
            d.value.inst = const_cast<CMPIInstance *>(complete);
        return d;
    }

    // A copy of inst with the namespace and the keys its path lacks, or
    // null when it lacks none.
    const CMPIInstance *completed(const CMPIInstance *inst, bool with_namespace) {
        native::Owned<CMPIObjectPath> op(inst->ft->getObjectPath(inst, nullptr));
        if (!op)
            return nullptr;
        const bool no_namespace = with_namespace && path_namespace(op.get()).empty();
        std::vector<const std::string *> missing;
        for (const std::string &key : key_names(op.get())) {
            CMPIStatus st{};
            op->ft->getKey(op.get(), key.c_str(), &st);
            if (st.rc != CMPI_RC_OK)
                missing.push_back(&key);
        }
        if (!no_namespace && missing.empty())
            return nullptr;
        if (no_namespace)
            op->ft->setNameSpace(op.get(), ns_.c_str());
        for (const std::string *key : missing) {
            CMPIData v = inst->ft->getProperty(inst, key->c_str(), nullptr);
            if ((v.state & (CMPI_nullValue | CMPI_badValue | CMPI_notFound)) == 0)
                op->ft->addKey(op.get(), key->c_str(), &v.value, v.type);
        }
        native::Owned<CMPIInstance> copy(inst->ft->clone(inst, nullptr));
        if (!copy)
            return nullptr;
        copy->ft->setObjectPath(copy.get(), op.get());
        instances_.push_back(std::move(copy));
        return instances_.back().get();
    }

    // The keys of the path's class, whose name a native path shows in place.
    const std::vector<std::string> &key_names(const CMPIObjectPath *op) {
        const char *cls = nullptr;
        size_t cls_len = 0;
        if (native_path_parts(op, nullptr, nullptr, &cls, &cls_len, nullptr, nullptr))
            return key_names(std::string_view(cls, cls_len));
        const native::Owned<CMPIString> name(op->ft->getClassName(op, nullptr));
        return key_names(native::text_of(name.get()));
    }

    // The class's name as the path holds it, looked up without a copy.
    const std::vector<std::string> &key_names(std::string_view cls) {
        auto it = keys_.find(cls);
        if (it == keys_.end()) {
            it = keys_.emplace(std::string(cls), std::vector<std::string>()).first;
            if (const CimClass *c = repo_.find_class(ns_, cls)) {
                for (const Property &p : c->properties) {
                    if (qualifier_true(p.qualifiers, "Key"))
                        it->second.push_back(p.name);
                }
            }
        }
        return it->second;
    }

    const CMPIResult *result_;
    const std::string &ns_;
    const ClassRepository &repo_;
    std::map<std::string, std::vector<std::string>, std::less<>> keys_;
    std::vector<native::Owned<CMPIInstance>> instances_;
    std::vector<native::Owned<CMPIObjectPath>> paths_;
};

// The flags every intrinsic operation reads, with their defaults.
struct Flags {
    bool local_only = true;
    bool qualifiers = true;
    bool origin = false;
    bool deep = false;

    CMPIFlags invocation() const {
        CMPIFlags f = 0;
        if (local_only)
            f |= CMPI_FLAG_LocalOnly;
        if (deep)
            f |= CMPI_FLAG_DeepInheritance;
        if (qualifiers)
            f |= CMPI_FLAG_IncludeQualifiers;
        if (origin)
            f |= CMPI_FLAG_IncludeClassOrigin;
        return f;
    }
};

// One intrinsic request on its way to its answer: the request's flags and
// parameters, the encoding options and, for the operations that providers
// answer, the request context and the result the provider fills.
class Call {
   public:
    Call(Dispatcher &dispatcher, const xcu::cimxml::Request &req, const RequestInfo &info,
         const ClassRepository &repo, Operations &ops, const Flags &flags, bool providers)
        : dispatcher(dispatcher),
          req(req),
          ns(req.name_space),
          repo(repo),
          ops(ops),
          flags(flags),
          pl(property_list(req)),
          ctx(providers ? make_request_context(info.principal, flags.invocation()) : nullptr),
          result(providers ? native_new_CMPIResult(nullptr) : nullptr),
          returned(result.get(), ns, repo) {
        options.include_qualifiers = flags.qualifiers;
        options.include_class_origin = flags.origin;
        options.host = info.host;
    }

    std::string fail(int code, std::string text) const {
        return error_answer(req, {code, std::move(text)});
    }

    std::string answer(ReturnForm form, const std::vector<CMPIData> &items,
                       const std::vector<xcu::cimxml::CimClass> &classes = {}) const {
        std::string out;
        xcu::cimxml::Status st = xcu::cimxml::encode_imethod_response(out, req.id, req.method, form,
                                                                      items, classes, options);
        if (!st.ok())
            return fail(st.rc, st.description);
        return out;  // moved; a conditional expression would copy the answer
    }

    // The error answer to a provider's status, or nothing (and the status's
    // message released) when it succeeded.
    std::optional<std::string> refused(const CMPIStatus &st) const {
        if (st.rc != CMPI_RC_OK)
            return error_answer(req, from_status(st));
        release_msg(st);
        return std::nullopt;
    }

    // The named object path parameter, typed against the repository; null
    // with conv_error set when it is missing or does not fit its class.
    native::Owned<CMPIObjectPath> path_param(const char *name) {
        std::optional<CMPIData> p = param(req, name);
        if (is_null(p) || p->type != CMPI_ref || !p->value.ref) {
            conv_error = std::string("missing ") + name;
            return nullptr;
        }
        return retype_path(p->value.ref, ns, repo, conv_error);
    }

    ClassQuery class_query() const {
        ClassQuery q;
        q.local_only = flags.local_only;
        q.include_qualifiers = flags.qualifiers;
        q.include_class_origin = flags.origin;
        return q;
    }

    Dispatcher &dispatcher;
    const xcu::cimxml::Request &req;
    const std::string &ns;
    const ClassRepository &repo;
    Operations &ops;
    const Flags flags;
    xcu::cimxml::EncodeOptions options;
    PropertyList pl;
    native::Owned<CMPIContext> ctx;
    native::Owned<CMPIResult> result;
    Items returned;
    std::string conv_error;
};

// The answer to an enumeration of instances, written while the providers
// still make it. The providers return into a face of the request's result:
// what they return is kept by the native result as for any request, and each
// item is also handed, a batch at a time, to a thread of the request's own
// that completes and encodes it meanwhile. The providers run on the call
// thread as ever; the encoder thread reads only the result's copies, which
// no provider touches (a change to a provider's own instance copies the data
// it shares with them first), and makes the completed copies.
class PipelinedAnswer {
   public:
    explicit PipelinedAnswer(Call &c)
        : c_(c),
          native_ft_(c.result->ft),
          face_{{c.result->hdl, table(c.result->ft)}, this},
          encoder_(text_, c.req.id, c.req.method, ReturnForm::NamedInstances, c.options) {}
    ~PipelinedAnswer() { stop(false); }
    PipelinedAnswer(const PipelinedAnswer &) = delete;
    PipelinedAnswer &operator=(const PipelinedAnswer &) = delete;

    const CMPIResult *result() const { return &face_.cmpi; }

    // The answer once the providers have returned st: the error answer to a
    // failure (the text so far thrown away), else the encoded items.
    std::string finish(const CMPIStatus &st) {
        stop(st.rc == CMPI_RC_OK);
        if (auto e = c_.refused(st))
            return *e;
        if (failure_)
            std::rethrow_exception(failure_);
        // What no thread took: all of it when the answer stayed small.
        encode(pending_);
        xcu::cimxml::Status enc = encoder_.finish();
        if (!enc.ok())
            return c_.fail(enc.rc, enc.description);
        return std::move(text_);
    }

   private:
    // Items the encoder thread is woken for: few enough that it starts
    // early, enough that the lock is rarely contended. Smaller answers start
    // no thread.
    static constexpr size_t kBatch = 64;

    // The face holds the native result's hdl, so that the native functions
    // serve it unchanged; cmpi comes first, so that the result a provider is
    // given leads back to its answer.
    struct Face {
        CMPIResult cmpi;
        PipelinedAnswer *answer;
    };

    static CMPIResultFT *table(const CMPIResultFT *native) {
        // Never changed after it is made: CMPIResult only holds a mutable table.
        static CMPIResultFT t = [native] {
            CMPIResultFT ft = *native;
            ft.returnData = return_data;
            ft.returnInstance = return_instance;
            return ft;
        }();
        return &t;
    }
    static PipelinedAnswer &of(const CMPIResult *r) {
        return *reinterpret_cast<const Face *>(r)->answer;
    }
    static CMPIStatus return_data(const CMPIResult *r, const CMPIValue *v, CMPIType t) {
        PipelinedAnswer &a = of(r);
        return a.kept(a.native_ft_->returnData(r, v, t));
    }
    static CMPIStatus return_instance(const CMPIResult *r, const CMPIInstance *inst) {
        PipelinedAnswer &a = of(r);
        return a.kept(a.native_ft_->returnInstance(r, inst));
    }

    // A provider's return, handed on once the native result has kept its copy.
    CMPIStatus kept(CMPIStatus st) {
        if (st.rc != CMPI_RC_OK)
            return st;
        const CMPIResult *native = c_.result.get();
        try {
            bool start = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pending_.push_back(native_result_at(native, native_result_count(native) - 1));
                if (pending_.size() == kBatch) {
                    start = !thread_.joinable();
                    wake_.notify_one();
                }
            }
            if (start)
                start_thread();
        } catch (...) {
            keep_failure(std::current_exception());
        }
        return st;
    }

    void start_thread() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // No thread to be had: the call thread encodes it all at the end.
        }
    }

    void run() noexcept {
        try {
            std::vector<CMPIData> batch;
            bool sized = false;
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                wake_.wait(lock, [&] { return finished_ || pending_.size() >= kBatch; });
                const bool last = finished_;
                batch.swap(pending_);
                lock.unlock();
                encode(batch);
                if (!std::exchange(sized, true))
                    size_answer();
                batch.clear();
                if (last)
                    return;
                lock.lock();
            }
        } catch (...) {
            keep_failure(std::current_exception());
        }
    }

    // How many items are to come is not known while they arrive: after the
    // first batch the answer moves to a buffer sized for many more like it,
    // so that a large one is rarely copied as it grows. Answers this large
    // are mapped on their own, and what is never written costs no memory; a
    // buffer an earlier answer left is taken when there is one. The guess
    // stays within what a decoder takes by default.
    void size_answer() {
        constexpr size_t kBatchesGuessed = 256;
        std::string sized = c_.dispatcher.answer_buffer();
        sized.reserve(
            std::min(text_.size() * kBatchesGuessed, xcu::cimxml::Limits{}.max_document_bytes));
        sized.append(text_);
        text_.swap(sized);
    }

    void encode(const std::vector<CMPIData> &items) {
        for (const CMPIData &d : items) {
            if (!encoded_)
                return;  // the encoder keeps its failure for finish
            if (std::optional<CMPIData> inst = c_.returned.named_instance(d))
                encoded_ = encoder_.add(*inst).ok();
        }
    }

    // Ends the encoder thread, after what is pending when keep, at once
    // otherwise.
    void stop(bool keep) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
            if (!keep)
                pending_.clear();
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    void keep_failure(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_)
            failure_ = std::move(e);
    }

    Call &c_;
    const CMPIResultFT *native_ft_;
    Face face_;
    std::string text_;
    xcu::cimxml::ImethodResponseEncoder encoder_;  // the encoder thread's while it runs
    bool encoded_ = true;                          // likewise
    std::mutex mutex_;                             // guards what follows
    std::condition_variable wake_;
    std::vector<CMPIData> pending_;  // returned, not yet taken by the encoder
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// ---- Class operations: the repository ----

std::string get_class(Call &c) {
    std::string cls = class_param(c.req, "ClassName");
    ClassQuery q = c.class_query();
    if (c.pl.present)
        q.property_list = c.pl.names;
    std::optional<CimClass> found = c.repo.get_class(c.ns, cls, q);
    if (!found)
        return c.fail(CMPI_RC_ERR_NOT_FOUND, "no class " + cls + " in namespace " + c.ns);
    return c.answer(ReturnForm::Class, {}, {to_cimxml_class(*found)});
}

template <bool kNames>
std::string enumerate_classes(Call &c) {
    std::string cls = class_param(c.req, "ClassName");
    if (!cls.empty() && !c.repo.find_class(c.ns, cls))
        return c.fail(CMPI_RC_ERR_INVALID_CLASS, "no class " + cls);
    ClassQuery q = c.class_query();
    std::vector<CMPIData> items;
    std::vector<xcu::cimxml::CimClass> classes;
    // The names answered point into subclasses: it outlives the answer.
    std::vector<std::string> subclasses = c.repo.subclass_names(c.ns, cls, c.flags.deep);
    for (const auto &name : subclasses) {
        if (kNames) {
            CMPIData d{};
            d.type = CMPI_chars;
            d.value.chars = const_cast<char *>(name.c_str());
            items.push_back(d);
        } else if (auto found = c.repo.get_class(c.ns, name, q)) {
            classes.push_back(to_cimxml_class(*found));
        }
    }
    return c.answer(kNames ? ReturnForm::ClassNames : ReturnForm::Classes, items, classes);
}

// ---- Instance operations: the providers ----

template <bool kNames>
std::string enumerate_instances(Call &c) {
    std::string cls = class_param(c.req, "ClassName");
    native::Owned<CMPIObjectPath> cop(
        native_new_CMPIObjectPath(c.ns.c_str(), cls.c_str(), nullptr));
    // Without deep inheritance only the properties of the class itself are sent.
    PropertyList shallow;
    const CimClass *found = c.repo.find_class(c.ns, cls);
    if (!kNames && !c.flags.deep && found) {
        for (const auto &p : found->properties) {
            bool listed = !c.pl.present;
            for (const auto &n : c.pl.names) listed = listed || iequals(n, p.name);
            if (listed)
                shallow.names.push_back(p.name);
        }
        shallow.seal();
    }
    PropertyList &used = shallow.present ? shallow : c.pl;
    if constexpr (kNames) {
        if (auto e =
                c.refused(c.ops.enumerate_instance_names(c.ctx.get(), cop.get(), c.result.get())))
            return *e;
        return c.answer(ReturnForm::InstanceNames, c.returned.paths());
    } else {
        c.options.property_list = used.get();
        PipelinedAnswer answer(c);
        return answer.finish(
            c.ops.enumerate_instances(c.ctx.get(), cop.get(), used.get(), answer.result()));
    }
}

std::string get_instance(Call &c) {
    native::Owned<CMPIObjectPath> op = c.path_param("InstanceName");
    if (!op)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, c.conv_error);
    if (auto e = c.refused(c.ops.get_instance(c.ctx.get(), op.get(), c.pl.get(), c.result.get())))
        return *e;
    std::vector<CMPIData> found = c.returned.instances();
    if (found.empty())
        return c.fail(CMPI_RC_ERR_NOT_FOUND, "");
    found.resize(1);
    c.options.property_list = c.pl.get();
    return c.answer(ReturnForm::Instance, found);
}

std::string create_instance(Call &c) {
    std::optional<CMPIData> p = param(c.req, "NewInstance");
    if (is_null(p) || p->type != CMPI_instance || !p->value.inst)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing NewInstance");
    native::Owned<CMPIInstance> inst = retype_instance(p->value.inst, c.ns, c.repo, c.conv_error);
    if (!inst)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, c.conv_error);
    native::Owned<CMPIObjectPath> op(inst->ft->getObjectPath(inst.get(), nullptr));
    if (auto e =
            c.refused(c.ops.create_instance(c.ctx.get(), op.get(), inst.get(), c.result.get())))
        return *e;
    std::vector<CMPIData> made = c.returned.paths();
    if (made.empty()) {
        CMPIData d{};
        d.type = CMPI_ref;
        d.value.ref = op.get();
        made.push_back(d);
    }
    made.resize(1);
    return c.answer(ReturnForm::InstanceName, made);
}

std::string modify_instance(Call &c) {
    std::optional<CMPIData> p = param(c.req, "ModifiedInstance");
    native::Owned<CMPIObjectPath> given;
    if (!is_null(p) && p->type == CMPI_instance && p->value.inst)
        given.reset(p->value.inst->ft->getObjectPath(p->value.inst, nullptr));
    // A plain INSTANCE has no name to modify: only VALUE.NAMEDINSTANCE does.
    if (!given || given->ft->getKeyCount(given.get(), nullptr) == 0)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing ModifiedInstance");
    native::Owned<CMPIObjectPath> op = retype_path(given.get(), c.ns, c.repo, c.conv_error);
    native::Owned<CMPIInstance> inst =
        op ? retype_instance(p->value.inst, c.ns, c.repo, c.conv_error) : nullptr;
    if (!inst)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, c.conv_error);
    inst->ft->setObjectPath(inst.get(), op.get());
    if (auto e = c.refused(c.ops.modify_instance(c.ctx.get(), op.get(), inst.get(), c.pl.get())))
        return *e;
    return c.answer(ReturnForm::Nothing, {});
}

std::string delete_instance(Call &c) {
    native::Owned<CMPIObjectPath> op = c.path_param("InstanceName");
    if (!op)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, c.conv_error);
    if (auto e = c.refused(c.ops.delete_instance(c.ctx.get(), op.get())))
        return *e;
    return c.answer(ReturnForm::Nothing, {});
}

std::string exec_query(Call &c) {
    std::string lang = text_param(c.req, "QueryLanguage");
    std::string query = text_param(c.req, "Query");
    native::Owned<CMPIObjectPath> nsp(native_new_CMPIObjectPath(c.ns.c_str(), nullptr, nullptr));
    if (auto e = c.refused(
            c.ops.exec_query(c.ctx.get(), nsp.get(), query.c_str(), lang.c_str(), c.result.get())))
        return *e;
    return c.answer(ReturnForm::ObjectsWithPath, c.returned.instances());
}

// GetProperty and SetProperty are answered through GetInstance and
// ModifyInstance of the one property. The instance and property the request
// names, or the error answer when one is missing.
std::optional<std::string> property_target(Call &c, native::Owned<CMPIObjectPath> &op,
                                           std::string &name) {
    op = c.path_param("InstanceName");
    name = text_param(c.req, "PropertyName");
    if (op && !name.empty())
        return std::nullopt;
    return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, op ? "missing PropertyName" : c.conv_error);
}

std::string get_property(Call &c) {
    native::Owned<CMPIObjectPath> op;
    std::string name;
    if (auto e = property_target(c, op, name))
        return *e;
    const char *only[] = {name.c_str(), nullptr};
    if (auto e = c.refused(c.ops.get_instance(c.ctx.get(), op.get(), only, c.result.get())))
        return *e;
    std::vector<CMPIData> found = c.returned.instances();
    if (found.empty())
        return c.fail(CMPI_RC_ERR_NOT_FOUND, "");
    CMPIInstance *inst = found.front().value.inst;
    CMPIStatus prc{CMPI_RC_OK, nullptr};
    CMPIData v = inst->ft->getProperty(inst, name.c_str(), &prc);
    if (prc.rc != CMPI_RC_OK)
        return c.fail(CMPI_RC_ERR_NO_SUCH_PROPERTY, "no property " + name);
    return c.answer(ReturnForm::Value, {v});
}

std::string set_property(Call &c) {
    native::Owned<CMPIObjectPath> op;
    std::string name;
    if (auto e = property_target(c, op, name))
        return *e;
    const CimClass *cls = c.repo.find_class(c.ns, path_class(op.get()));
    if (cls && !cls->find_property(name))
        return c.fail(CMPI_RC_ERR_NO_SUCH_PROPERTY, "no property " + name);
    // The new value, typed as the class declares the property.
    native::Owned<CMPIInstance> given(native_new_CMPIInstance(op.get(), nullptr));
    std::optional<CMPIData> nv = param(c.req, "NewValue");
    if (!is_null(nv)) {
        given->ft->setProperty(given.get(), name.c_str(), &nv->value, nv->type);
    } else {
        given->ft->setProperty(given.get(), name.c_str(), nullptr, CMPI_string);
    }
    native::Owned<CMPIInstance> inst = retype_instance(given.get(), c.ns, c.repo, c.conv_error);
    if (!inst)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, c.conv_error);
    inst->ft->setObjectPath(inst.get(), op.get());
    const char *only[] = {name.c_str(), nullptr};
    if (auto e = c.refused(c.ops.modify_instance(c.ctx.get(), op.get(), inst.get(), only)))
        return *e;
    return c.answer(ReturnForm::Nothing, {});
}

// ---- Association operations: the providers ----

enum class Traversal { Associators, AssociatorNames, References, ReferenceNames };

template <Traversal kWay>
std::string traverse(Call &c) {
    constexpr bool kNames = kWay == Traversal::AssociatorNames || kWay == Traversal::ReferenceNames;
    std::optional<CMPIData> p = param(c.req, "ObjectName");
    if (is_null(p) || p->type != CMPI_ref || !p->value.ref)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, "missing ObjectName");
    if (p->value.ref->ft->getKeyCount(p->value.ref, nullptr) == 0) {
        return c.fail(CMPI_RC_ERR_NOT_SUPPORTED,
                      "association traversal of classes is not supported");
    }
    native::Owned<CMPIObjectPath> op = retype_path(p->value.ref, c.ns, c.repo, c.conv_error);
    if (!op)
        return c.fail(CMPI_RC_ERR_INVALID_PARAMETER, c.conv_error);
    std::string assoc_class = class_param(c.req, "AssocClass");
    std::string result_class = class_param(c.req, "ResultClass");
    std::string role = text_param(c.req, "Role");
    std::string result_role = text_param(c.req, "ResultRole");
    auto opt = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
    const CMPIContext *ctx = c.ctx.get();
    const CMPIResult *out = c.result.get();
    CMPIStatus st{};
    if constexpr (kWay == Traversal::Associators) {
        st = c.ops.associators(ctx, op.get(), opt(assoc_class), opt(result_class), opt(role),
                               opt(result_role), c.pl.get(), out);
    } else if constexpr (kWay == Traversal::AssociatorNames) {
        st = c.ops.associator_names(ctx, op.get(), opt(assoc_class), opt(result_class), opt(role),
                                    opt(result_role), out);
    } else if constexpr (kWay == Traversal::References) {
        st = c.ops.references(ctx, op.get(), opt(result_class), opt(role), c.pl.get(), out);
    } else {
        st = c.ops.reference_names(ctx, op.get(), opt(result_class), opt(role), out);
    }
    if (auto e = c.refused(st))
        return *e;
    if (kNames)
        return c.answer(ReturnForm::ObjectPaths, c.returned.paths());
    c.options.property_list = c.pl.get();
    return c.answer(ReturnForm::ObjectsWithPath, c.returned.instances());
}

// ---- The table ----

struct Operation {
    std::string_view name;
    std::string (*handler)(Call &);
    bool providers;     // answered by providers, in a request context
    bool deep_default;  // DeepInheritance when the request leaves it out
};

constexpr Operation kOperations[] = {
    {"GetClass", get_class, false, false},
    {"EnumerateClasses", enumerate_classes<false>, false, false},
    {"EnumerateClassNames", enumerate_classes<true>, false, false},
    {"EnumerateInstances", enumerate_instances<false>, true, true},
    {"EnumerateInstanceNames", enumerate_instances<true>, true, false},
    {"GetInstance", get_instance, true, false},
    {"CreateInstance", create_instance, true, false},
    {"ModifyInstance", modify_instance, true, false},
    {"DeleteInstance", delete_instance, true, false},
    {"ExecQuery", exec_query, true, false},
    {"GetProperty", get_property, true, false},
    {"SetProperty", set_property, true, false},
    {"Associators", traverse<Traversal::Associators>, true, false},
    {"AssociatorNames", traverse<Traversal::AssociatorNames>, true, false},
    {"References", traverse<Traversal::References>, true, false},
    {"ReferenceNames", traverse<Traversal::ReferenceNames>, true, false},
};

constexpr bool names_distinct() {
    for (size_t i = 0; i < std::size(kOperations); ++i)
        for (size_t j = i + 1; j < std::size(kOperations); ++j)
            if (iequals(kOperations[i].name, kOperations[j].name))
                return false;
    return true;
}
static_assert(names_distinct(), "each operation has one entry");

// Operation names are matched without regard to case.
const Operation *find_operation(std::string_view name) {
    for (const Operation &op : kOperations) {
        if (iequals(op.name, name))
            return &op;
    }
    return nullptr;
}

}  // namespace

std::string_view cim_status_text(int code) {
    static constexpr std::array<std::string_view, 18> kTexts{
        "",
        "A general error occurred that is not covered by a more specific error code",
        "Access to a CIM resource is not available to the client",
        "The target namespace does not exist",
        "One or more parameter values passed to the method are not valid",
        "The specified class does not exist",
        "The requested object cannot be found",
        "The requested operation is not supported",
        "The operation cannot be invoked on this class because it has subclasses",
        "The operation cannot be invoked on this class because one or more instances of this class "
        "exist",
        "The operation cannot be invoked because the specified superclass does not exist",
        "The operation cannot be invoked because an object already exists",
        "The specified property does not exist",
        "The value supplied is not compatible with the type",
        "The query language is not recognized or supported",
        "The query is not valid for the specified query language",
        "The extrinsic method cannot be invoked",
        "The specified extrinsic method does not exist",
    };
    return code >= 0 && code < static_cast<int>(kTexts.size()) ? kTexts[static_cast<size_t>(code)]
                                                               : kTexts[1];
}

namespace {

// An answer this large came with many objects: what they took goes back.
constexpr size_t kLargeAnswer = 1 << 20;
// How long the server stays without a request before it trims, and how much
// of large answers it gives before it trims while never idle.
constexpr std::chrono::milliseconds kTrimAfterIdle(100);
constexpr size_t kTrimEvery = 256u << 20;
// What the kept answer buffers may hold together: one of the largest
// answers a decoder takes by default, or a few of the usual large ones.
constexpr size_t kKeptAnswerBytes = 64u << 20;

}  // namespace

Dispatcher::Dispatcher(const ClassRepository &repo, Operations &ops, Logger &log)
    : repo_(repo), ops_(ops), log_(log) {
    // Answer texts are mapped on their own and unmapped when freed; glibc's
    // moving threshold would put them in the heaps after the first, where
    // they stay.
    mallopt(M_MMAP_THRESHOLD, kLargeAnswer / 4);
    trimmer_ = std::thread([this] { trim_when_idle(); });
}

Dispatcher::~Dispatcher() {
    {
        std::lock_guard<std::mutex> lock(trim_mutex_);
        stopping_ = true;
    }
    trim_wake_.notify_all();
    trimmer_.join();
}

void Dispatcher::trim_when_idle() {
    std::unique_lock<std::mutex> lock(trim_mutex_);
    for (;;) {
        trim_wake_.wait(lock, [&] {
            return stopping_ || (running_ == 0 && (untrimmed_ > 0 || kept_count_ > 0));
        });
        if (stopping_)
            return;
        auto quiet_since = last_done_;
        bool interrupted = trim_wake_.wait_until(lock, quiet_since + kTrimAfterIdle, [&] {
            return stopping_ || running_ > 0 || last_done_ != quiet_since;
        });
        if (interrupted)
            continue;
        untrimmed_ = 0;
        {
            KeptAnswers kept = std::move(kept_answers_);
            kept_count_ = 0;
            kept_bytes_ = 0;
            lock.unlock();
        }
        malloc_trim(0);
        lock.lock();
    }
}

std::string Dispatcher::answer_buffer() {
    std::lock_guard<std::mutex> lock(trim_mutex_);
    if (kept_count_ == 0)
        return {};
    std::string buffer = std::move(kept_answers_[--kept_count_]);
    kept_bytes_ -= buffer.capacity();
    return buffer;
}

void Dispatcher::give_back(std::string answer) {
    const size_t capacity = answer.capacity();
    if (capacity < kLargeAnswer)
        return;
    {
        std::lock_guard<std::mutex> lock(trim_mutex_);
        if (kept_count_ == kept_answers_.size() || kept_bytes_ + capacity > kKeptAnswerBytes)
            return;
        answer.clear();
        kept_answers_[kept_count_++] = std::move(answer);
        kept_bytes_ += capacity;
        // The idle trim comes a moment after this too.
        last_done_ = std::chrono::steady_clock::now();
    }
    trim_wake_.notify_all();
}

// What one request made: the objects its providers made, the decoded request
// and the call with the providers' results.
struct Dispatcher::Made {
    RequestArena arena;
    xcu::cimxml::Request req;
    std::optional<Call> call;
};

HttpAnswer Dispatcher::handle(std::string_view body, const RequestInfo &info) {
    HttpAnswer out;
    handle(body, info, [&](HttpAnswer a) { out = std::move(a); });
    return out;
}

void Dispatcher::handle(std::string_view body, const RequestInfo &info, const Deliver &deliver) {
    {
        std::lock_guard<std::mutex> lock(trim_mutex_);
        ++running_;
    }
    size_t answered = 0;
    {
        Made made;
        HttpAnswer a = answer(body, info, made);
        answered = a.body.size();
        deliver(std::move(a));
    }
    // By then the request's objects, results and the decoded request are freed.
    bool trim_now = false;
    {
        std::lock_guard<std::mutex> lock(trim_mutex_);
        --running_;
        last_done_ = std::chrono::steady_clock::now();
        if (answered >= kLargeAnswer)
            untrimmed_ += answered;
        trim_now = untrimmed_ >= kTrimEvery;
        if (trim_now)
            untrimmed_ = 0;
    }
    trim_wake_.notify_all();
    if (trim_now)
        malloc_trim(0);
}

HttpAnswer Dispatcher::answer(std::string_view body, const RequestInfo &info, Made &made) {
    HttpAnswer a;
    if (!iequals(info.cim_operation, "MethodCall")) {
        a.status = 400;
        a.headers.emplace_back("CIMError", "unsupported-operation");
        return a;
    }
    // Values without a type of their own stay text: the repository types them.
    xcu::cimxml::RequestOptions options;
    options.untyped = xcu::cimxml::Untyped::Text;
    xcu::cimxml::Request &req = made.req;
    xcu::cimxml::Status st = xcu::cimxml::decode_request(body, req, options);
    // A value that does not read as its type, or a fault the module leaves to
    // an ERROR, is answered as one once the call is known.
    bool answerable = !st.ok() && !req.method.empty() &&
                      (st.rc == CMPI_RC_ERR_TYPE_MISMATCH || st.cim_error.empty());
    if (!st.ok() && !answerable) {
        log_.warning("refused a request that is not CIM-XML: " + st.description +
                     (st.cim_error.empty() ? "" : " (" + st.cim_error + ")"));
        a.status = 400;
        a.headers.emplace_back("CIMError", "request-not-well-formed");
        return a;
    }
    if (!info.cim_method.empty() && !iequals(info.cim_method, req.method)) {
        a.status = 400;
        a.headers.emplace_back("CIMError", "header-mismatch");
        return a;
    }
    a.headers.emplace_back("CIMOperation", "MethodResponse");
    if (answerable) {
        int code = st.rc == CMPI_RC_ERR_TYPE_MISMATCH ? CMPI_RC_ERR_INVALID_PARAMETER : st.rc;
        a.body = error_answer(req, {code, st.description});
    } else {
        a.body = req.kind == xcu::cimxml::CallKind::Intrinsic ? intrinsic(req, info, made)
                                                              : extrinsic(req, info);
    }
    // What sfcb would not survive fails the request here.
    const std::vector<std::string> &violations = made.arena.violations();
    for (const std::string &v : violations)
        log_.error(req.method + " failed, ownership rule broken: " + v);
    if (!violations.empty())
        a.body = error_answer(req, {CMPI_RC_ERR_FAILED, violations.front()});
    return a;
}

std::string Dispatcher::intrinsic(const xcu::cimxml::Request &req, const RequestInfo &info,
                                  Made &made) {
    const Operation *op = find_operation(req.method);
    CimError err{0, ""};
    Flags flags;
    flags.local_only = flag(req, "LocalOnly", flags.local_only, err);
    flags.qualifiers = flag(req, "IncludeQualifiers", flags.qualifiers, err);
    flags.origin = flag(req, "IncludeClassOrigin", flags.origin, err);
    flags.deep = flag(req, "DeepInheritance", op != nullptr && op->deep_default, err);
    if (err.code)
        return error_answer(req, err);
    if (!ops_.known_namespace(req.name_space)) {
        return error_answer(req,
                            {CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + req.name_space});
    }
    if (op == nullptr) {
        return error_answer(
            req, {CMPI_RC_ERR_NOT_SUPPORTED, "operation " + req.method + " is not supported"});
    }
    return op->handler(made.call.emplace(*this, req, info, repo_, ops_, flags, op->providers));
}

std::string Dispatcher::extrinsic(const xcu::cimxml::Request &req, const RequestInfo &info) {
    const std::string &ns = req.name_space;
    if (!ops_.known_namespace(ns)) {
        return error_answer(req, {CMPI_RC_ERR_INVALID_NAMESPACE, "unknown namespace " + ns});
    }
    std::string conv_error;
    native::Owned<CMPIObjectPath> op = retype_path(req.target.get(), ns, repo_, conv_error);
    native::Owned<CMPIArgs> in =
        op ? retype_args(req.params.get(), ns, path_class(op.get()), req.method, repo_, conv_error)
           : nullptr;
    if (!in)
        return error_answer(req, {CMPI_RC_ERR_INVALID_PARAMETER, conv_error});
    native::Owned<CMPIArgs> out_args(native_new_CMPIArgs(nullptr));
    native::Owned<CMPIResult> result(native_new_CMPIResult(nullptr));
    native::Owned<CMPIContext> ctx = make_request_context(info.principal, 0);
    CMPIStatus st = ops_.invoke_method(ctx.get(), op.get(), req.method.c_str(), in.get(),
                                       out_args.get(), result.get());
    if (st.rc != CMPI_RC_OK)
        return error_answer(req, from_status(st));
    release_msg(st);
    CMPIData ret{};
    ret.state = CMPI_badValue;
    if (native_result_count(result.get()) > 0)
        ret = native_result_at(result.get(), 0);
    std::string out;
    xcu::cimxml::Status enc =
        xcu::cimxml::encode_method_response(out, req.id, req.method, ret, out_args.get());
    if (!enc.ok())
        return error_answer(req, {enc.rc, enc.description});
    return out;
}

}  // namespace xcu::cimom
