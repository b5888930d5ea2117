/*
 * Answers a CMPI broker's method and instance calls for the package installation service.
 * InstallFromURI claims a single running flag, reads its options into shared globals and fills the
 * package records; a synchronous request ends there, while an asynchronous one creates a job,
 * starts a detached worker and answers with a reference to the job. The worker clones the
 * request's context, signals that through a handshake, runs the installation and clears the flag
 * at its end. The instance calls that are supported describe one fixed service object, built anew
 * for each answer. The broker pointer stored by the two factory functions at the end is needed by
 * nearly everything else.
 */
#include "tovaprovider/provider_entry.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cmpimacs.h>

#include "tovaprovider/debug_log.h"
#include "tovaprovider/ordering.h"
#include "tovaprovider/pkg_records.h"
#include "tovaprovider/request_options.h"
#include "xcu/c_guard.h"
#include "xcu/cmpi_util.h"
#include "xcu/paths.h"
#include "xcu/strcopy.h"
#include "xcu/text.h"

extern "C" CMPIContext *native_clone_CMPIContext(const CMPIContext *ctx);

// Compared without regard to case with the class of an incoming method call, and also the class of
// the fixed object path below.
const char *_TOVAClassName = "QELMA_VMpkgInstallationService";
const char *_TOVASuperClassName = "CIM_SoftwareInstallationService";
const char *_TOVANameSpace = "tova/cimv2";
// 0 when idle, 1 from the moment a request claims it until that request gives up or its worker
// ends. It is a plain int, so every access here goes through std::atomic_ref.
int Tovachild_thread_num = 0;

// Shared by the request thread and the worker. cloned is read and written under lock, and turns
// true once the worker no longer needs the request's own context.
struct WorkerHandshake {
    std::mutex lock;
    std::condition_variable cloned_cv;
    bool cloned = false;
};

namespace xcu::provider {

namespace {

constexpr char kProviderName[] = "ZAV_VMWarePackageInstallationProvider";
// The pause follows every failed attempt, the last included, so a request whose job cannot be
// created is refused after about 5 x 12 = 60 seconds.
constexpr int kJobAttempts = 5;
constexpr unsigned kJobRetrySeconds = 12;
// The request waits at most this long for the worker's clone of its context.
constexpr auto kCloneWait = std::chrono::seconds(1);
constexpr CMPIUint32 kJobStartedValue = 4096;
// Same number as kMethodNotFoundValue; the caller tells the two cases apart by the CMPI status
// code and message returned beside it.
constexpr CMPIUint32 kRefused = 1;
constexpr CMPIUint32 kInvalidUri = 3;
constexpr CMPIUint32 kMethodNotFoundValue = 1;

std::atomic_ref<int> running() { return std::atomic_ref<int>(Tovachild_thread_num); }

void log_complete() { log_line("Complete ZAV_VMWarePackageInstallationProviderInvokeMethod.\n"); }

// The message text is made by the broker, so without a broker, or without a message, the status
// carries its code alone.
CMPIStatus status_of(CMPIrc rc, const char *message) {
    CMPIStatus status{rc, nullptr};
    if (message != nullptr && ZAV_VMWarePackageInstallationBroker != nullptr) {
        status.msg = CMNewString(ZAV_VMWarePackageInstallationBroker, message, nullptr);
    }
    return status;
}

// Sends the method's return value through the result, closes the result, and hands back the
// separate CMPI status. It is therefore called at most once per request, as the last step.
CMPIStatus answer(const CMPIResult *rslt, CMPIUint32 value, CMPIrc rc, const char *message) {
    CMReturnData(rslt, &value, CMPI_uint32);
    CMReturnDone(rslt);
    return status_of(rc, message);
}

// An empty string when uname fails; the copy stops after 64 characters even if no terminator is
// found.
std::string host_name() {
    utsname names{};
    if (uname(&names) != 0) {
        return {};
    }
    return std::string(names.nodename, strnlen(names.nodename, 64));
}

// Without keys the path only names the class, which is enough to create an instance from; with
// keys it identifies the one service object on this host. The result is empty when the broker
// makes no path, and callers check for that.
CmpiOwner<CMPIObjectPath> fixed_path(bool with_keys, const char *name) {
    auto path = own(CMNewObjectPath(ZAV_VMWarePackageInstallationBroker, _TOVANameSpace,
                                    _TOVAClassName, nullptr));
    if (path && with_keys) {
        const std::string system = host_name();
        CMAddKey(path.get(), "SystemCreationClassName", "CIM_ComputerSystem", CMPI_chars);
        CMAddKey(path.get(), "SystemName", system.c_str(), CMPI_chars);
        CMAddKey(path.get(), "CreationClassName", "ZAV_PackageInstallationBroker", CMPI_chars);
        CMAddKey(path.get(), "Name", name, CMPI_chars);
    }
    return path;
}

CMPIStatus return_fixed_instance(const CMPIResult *rslt) {
    const auto path = fixed_path(false, nullptr);
    auto instance =
        path ? own(CMNewInstance(ZAV_VMWarePackageInstallationBroker, path.get(), nullptr))
             : nullptr;
    if (!instance) {
        return status_of(CMPI_RC_ERR_FAILED, nullptr);
    }
    const std::string system = host_name();
    CMSetProperty(instance.get(), "SystemCreationClassName", "CIM_ComputerSystem", CMPI_chars);
    CMSetProperty(instance.get(), "SystemName", system.c_str(), CMPI_chars);
    CMSetProperty(instance.get(), "CreationClassName", "ZAV_PackageInstallationBroker", CMPI_chars);
    CMSetProperty(instance.get(), "Name", "ZAV:PackageInstallationBroker", CMPI_chars);
    // What goes back through the result is the host's from then on (sfcb
    // serialises it after the call): it is not released here.
    CMReturnInstance(rslt, instance.release());
    CMReturnDone(rslt);
    return status_of(CMPI_RC_OK, nullptr);
}

// One attempt to make the job: true when the job library named it.
bool create_job_once(const JobDescriptor &descriptor) {
    bool made = false;
    void *library = dlopen(XCU_CONCRETE_JOB_LIBRARY_PATH, RTLD_LAZY);
    if (library != nullptr) {
        log_line("dlopen successfully.\n");
        const auto create =
            reinterpret_cast<CreateJobInstance>(dlsym(library, "create_job_instance"));
        if (create != nullptr) {
            log_line("dlsym successfully.\n");
            // The job library reports success with 0 and writes the job's id into the global
            // instanceID, which stays usable after the library is closed.
            made = create(instanceID, TOVA_INSTANCE_ID_SIZE, &descriptor) == 0;
            // Guarantees a terminator, since the id is later read as a C string by the log,
            // job_number and the job reference.
            instanceID[TOVA_INSTANCE_ID_SIZE - 1] = '\0';
        }
        // The function pointer is dead from here on, which is why each attempt opens the library
        // and looks the function up again.
        dlclose(library);
    }
    log_value("instanceID is  = ", instanceID);
    return made;
}

// The descriptor hands the job library the id prefix, this provider's library path and the names
// of its status and cleanup functions. Those two names are plain strings, so renaming the
// functions means changing them here too.
bool create_job() {
    JobDescriptor descriptor{};
    xcu_strcopy(descriptor.prefix, sizeof descriptor.prefix, "TOVA");
    xcu_strcopy(descriptor.libraryPath, sizeof descriptor.libraryPath,
                XCU_TOVA_PROVIDER_LIBRARY_PATH);
    xcu_strcopy(descriptor.statusFunction, sizeof descriptor.statusFunction, "getTOVAStatus");
    xcu_strcopy(descriptor.cleanupFunction, sizeof descriptor.cleanupFunction, "TOVAStatusCleanup");
    for (int attempt = 0; attempt < kJobAttempts; ++attempt) {
        if (create_job_once(descriptor)) {
            return true;
        }
        sleep(kJobRetrySeconds);
    }
    return false;
}

// Takes the digits after the first hyphen of instanceID: "TOVA-12" gives 12, and an id without a
// hyphen gives 0. Meaningful only after create_job has succeeded.
int32_t job_number() {
    const char *hyphen = std::strchr(instanceID, '-');
    return hyphen != nullptr ? static_cast<int32_t>(std::strtol(hyphen + 1, nullptr, 10)) : 0;
}

// What the worker owns: its arguments and its share of the handshake, which
// outlives a request that stopped waiting.
struct WorkerStart {
    // Its handshake member is a raw pointer to the object that the shared_ptr below keeps alive.
    AsyncInstallArgs args;
    std::shared_ptr<WorkerHandshake> handshake;
};

// Takes over the WorkerStart made by start_worker and frees it when the run is over, so args and
// the handshake stay valid for the whole of asyncInstallAllPkgs.
void *worker_main(void *arg) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart *>(arg));
    asyncInstallAllPkgs(&start->args);
    return nullptr;
}

// Starts the worker and waits until it has cloned the context (at most
// kCloneWait); false when the thread could not be started.
bool start_worker(const CMPIContext *ctx) {
    auto handshake = std::make_shared<WorkerHandshake>();
    auto *start = new WorkerStart{{job_number(), ctx, handshake.get()}, handshake};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the worker, so it is detached to have its resources given back when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, worker_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The worker never ran, so ownership was not passed on and the block is freed here.
        delete start;
        return false;
    }
    std::unique_lock<std::mutex> lock(handshake->lock);
    // The predicate covers both a wake-up without cause and a worker that signalled before this
    // wait began. A timeout is not a failure: the thread exists, and its own share keeps the
    // handshake alive after this function returns.
    handshake->cloned_cv.wait_for(lock, kCloneWait, [&] { return handshake->cloned; });
    return true;
}

// Nothing at all means the argument is absent, null or of another type; an empty vector means a
// proper array without readable values. Single elements that cannot be read are skipped.
std::optional<std::vector<uint16_t>> uint16_values(const CMPIData &data) {
    if (data.type != CMPI_uint16A || data.state != CMPI_goodValue || data.value.array == nullptr) {
        return std::nullopt;
    }
    std::vector<uint16_t> values;
    const CMPICount n = CMGetArrayCount(data.value.array, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        const CMPIData item = CMGetArrayElementAt(data.value.array, i, &rc);
        if (rc.rc == CMPI_RC_OK && item.state == CMPI_goodValue) {
            values.push_back(item.value.uint16);
        }
    }
    return values;
}

CMPIStatus install_from_uri(const CMPIResult *rslt, const CMPIContext *ctx,
                            const CMPIObjectPath *ref, const CMPIArgs *in, CMPIArgs *out) {
    log_line("calling Method: InstallFromURI.\n");
    // Claimed at once, so that two requests arriving together never both start.
    int idle = 0;
    // Swaps 0 for 1 in one step, so of two simultaneous requests one goes on and the other is
    // refused. Everything below that writes shared globals relies on this claim.
    if (!running().compare_exchange_strong(idle, 1)) {
        return answer(rslt, kRefused, CMPI_RC_ERR_FAILED, "An installation process is running");
    }
    // Each return before the worker has started has to call this, or later requests would be
    // refused. Once the worker runs, the flag is the worker's to clear and must not be released
    // here.
    const auto release = [] { running().store(0); };
    if (in == nullptr) {
        release();
        log_complete();
        return answer(rslt, kMethodNotFoundValue, CMPI_RC_ERR_METHOD_NOT_FOUND,
                      "IN Parameter is NULL");
    }
    // Cleared before the arguments are read, so that a request refused for its URI leaves no
    // options of an earlier one behind.
    is_sync_install = 0;
    std::atomic_ref<int>(is_async_install).store(0);
    g_is_backup_update = 0;
    g_is_noreboot_update = 0;
    const CMPIData uri = CMGetArg(in, "URI", nullptr);
    log_line("Get In parameter.\n");
    if (uri.type != CMPI_string || uri.state != CMPI_goodValue) {
        release();
        return answer(rslt, kInvalidUri, CMPI_RC_ERR_FAILED, "Invalid parameter URI.");
    }
    const std::string list = text_of(uri.value.string);
    const CMPIData install_options = CMGetArg(in, "InstallOptions", nullptr);
    log_line("Get InstallOptions parameter.\n");
    const auto values = uint16_values(install_options);
    std::optional<std::span<const uint16_t>> option_span;
    if (values) {
        // Only a view: values has to outlive the call to request_options_of.
        option_span = std::span<const uint16_t>(*values);
    }
    const CMPIData update_args = CMGetArg(in, "UpdateArgs", nullptr);
    std::optional<std::string> args_text;
    if (update_args.type == CMPI_string && update_args.state == CMPI_goodValue) {
        args_text = text_of(update_args.value.string);
        log_value("UpdateArgs = ", *args_text);
    }
    const RequestOptions options = request_options_of(option_span, args_text);
    if (args_text) {
        log_line(options.backup ? "--backup is selected.\n" : "--backup is not selected.\n");
        log_line(options.noreboot ? "--no-reboot is selected.\n"
                                  : "--no_reboot is not selected.\n");
    }
    is_sync_install = options.sync ? 1 : 0;
    std::atomic_ref<int>(is_async_install).store(options.async ? 1 : 0);
    g_is_backup_update = options.backup ? 1 : 0;
    g_is_noreboot_update = options.noreboot ? 1 : 0;
    // Wipes the shared package records, which is allowed only because the running flag is held and
    // no worker can be using them.
    initPkgInstall(list.c_str());
    // The synchronous path fills the records and returns an OK status without putting a return
    // value into the result; no job and no thread are made.
    if (is_sync_install == 1) {
        release();
        log_complete();
        return status_of(CMPI_RC_OK, nullptr);
    }
    const std::string_view first = pkgInstance[0].xmlURI;
    if (first.find("tftp://") != std::string_view::npos ||
        first.find("sftp://") != std::string_view::npos) {
        invoke_client = 0;
        log_line("TOVA is called by UM.\n");
    } else {
        invoke_client = 1;
        log_line("TOVA is called by QELMA client.\n");
    }
    log_line("using async installation.\n");
    // Comes before the thread, because start_worker takes the worker's job number from the
    // instanceID set here.
    if (!create_job()) {
        release();
        return answer(rslt, kRefused, CMPI_RC_ERR_FAILED, "Fail to create job instance");
    }
    log_line("New Job Created successfully.\n");
    log_line("Creating new thread\n");
    if (!start_worker(ctx)) {
        log_line("Create new thread fail.\n");
        release();
        return answer(rslt, kRefused, CMPI_RC_ERR_FAILED, "Fail to create file transfer thread.");
    }
    log_line("Create new thread success.\n");
    // The job reference uses the namespace the caller addressed, not _TOVANameSpace. Should the
    // path not be created, the request still reports the job as started, just without the Job
    // argument.
    const auto job =
        own(CMNewObjectPath(ZAV_VMWarePackageInstallationBroker,
                            text_of(CMGetNameSpace(ref, nullptr)), "ZAV_ConcreteJob", nullptr));
    if (job) {
        CMAddKey(job.get(), "InstanceID", instanceID, CMPI_chars);
        // For CMPI_ref the macro expects the address of the pointer, unlike CMPI_chars, where the
        // string itself is passed.
        CMPIObjectPath *job_ref = job.get();
        if (out != nullptr) {
            CMAddArg(out, "Job", &job_ref, CMPI_ref);
        }
    }
    const CMPIStatus status = answer(rslt, kJobStartedValue, CMPI_RC_OK, nullptr);
    log_line("Job accomplished.\n");
    log_complete();
    return status;
}

}  // namespace

}  // namespace xcu::provider

using namespace xcu::provider;
using xcu::equals_ignore_case;
using xcu::own;
using xcu::text_of;

// Body of the worker thread. It works on a clone because the original context belongs to the
// request, which may return as soon as the handshake is signalled; the clone is the worker's own
// and is released after the installation.
extern "C" void asyncInstallAllPkgs(AsyncInstallArgs *args) {
    xcu::c_guard([&] {
        log_line("Enter asyncInstallAllPkgs.\n");
        run_started(args->jobNumber);
        CMPIContext *clone = native_clone_CMPIContext(args->context);
        if (args->handshake != nullptr) {
            // The request may end from here on; the handshake is not used again.
            std::lock_guard<std::mutex> lock(args->handshake->lock);
            args->handshake->cloned = true;
            args->handshake->cloned_cv.notify_all();
        }
        syncInstallAllPkgs(clone);
        if (clone != nullptr) {
            CMRelease(clone);
        }
        log_line("asyncInstallAllPkgs finish.\n");
    });
    // The job is closed before the running flag is cleared. In the other order a new request could
    // claim the flag and reset the shared records while this run was still being ended.
    run_ended(args->jobNumber);
    std::atomic_ref<int>(Tovachild_thread_num).store(0);
}

namespace {

// Lets the broker unload the library only when totalstatus is not 0. initPkgInstall resets it to 0
// for each request, which keeps the library, and with it the worker's code, in memory during a new
// run.
CMPIStatus method_cleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) {
    log_line("calling ZAV_VMWarePackageInstallationProviderMethodCleanup.\n");
    CMPIStatus status{
        std::atomic_ref<int>(totalstatus).load() != 0 ? CMPI_RC_OK : CMPI_RC_NEVER_UNLOAD, nullptr};
    return status;
}

// Dispatches on class and method name, both compared without regard to case. A null method or
// reference becomes an empty name, which matches nothing and ends in the "method not found"
// answer, as does a known method on another class.
CMPIStatus invoke_method(CMPIMethodMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                         const CMPIObjectPath *ref, const char *method, const CMPIArgs *in,
                         CMPIArgs *out) {
    const CMPIStatus failed{CMPI_RC_ERR_FAILED, nullptr};
    return xcu::c_guard(failed, [&] {
        const std::string name = method != nullptr ? method : "";
        log_line("Enter ZAV_VMWarePackageInstallationProviderInvokeMethod.\n");
        log_line("tova version is for vSphere 5.5 13D 08A.\n");
        log_value("methodName:", name);
        const std::string class_name = ref != nullptr ? text_of(CMGetClassName(ref, nullptr)) : "";
        const bool ours = equals_ignore_case(class_name, _TOVAClassName);
        if (ours && equals_ignore_case(name, "InstallFromURI")) {
            return install_from_uri(rslt, ctx, ref, in, out);
        }
        if (ours && equals_ignore_case(name, "ResetCimmon")) {
            log_line("Enter ResetCimmon.\n");
            reset_cimmon();
            const CMPIStatus status = answer(rslt, 0, CMPI_RC_OK, nullptr);
            log_complete();
            return status;
        }
        if (ours && equals_ignore_case(name, "DeleteTOVADebugLogFile")) {
            log_line("calling Method: DeleteTOVADebugLogFile\n");
            DeleteTovaDebugLog();
            const CMPIStatus status = answer(rslt, 0, CMPI_RC_OK, nullptr);
            log_complete();
            return status;
        }
        const CMPIStatus status =
            answer(rslt, kMethodNotFoundValue, CMPI_RC_ERR_METHOD_NOT_FOUND, "InValid Method Name");
        log_complete();
        return status;
    });
}

// The instance side refuses unloading at all times, whatever totalstatus says.
CMPIStatus instance_cleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) {
    return {CMPI_RC_NEVER_UNLOAD, nullptr};
}

CMPIStatus enum_instance_names(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                               const CMPIObjectPath *) {
    const CMPIStatus failed{CMPI_RC_ERR_FAILED, nullptr};
    return xcu::c_guard(failed, [&] {
        auto path = fixed_path(true, "ZAV:ZAV_PackageInstallationBroker");
        if (!path) {
            return failed;
        }
        // The host's from then on, as the returned instance above.
        CMReturnObjectPath(rslt, path.release());
        CMReturnDone(rslt);
        return CMPIStatus{CMPI_RC_OK, nullptr};
    });
}

CMPIStatus enum_instances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                          const CMPIObjectPath *, const char **) {
    const CMPIStatus failed{CMPI_RC_ERR_FAILED, nullptr};
    return xcu::c_guard(failed, [&] { return return_fixed_instance(rslt); });
}

// The requested path and property list are not looked at: the answer is the same fixed instance
// that enum_instances returns.
CMPIStatus get_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                        const CMPIObjectPath *, const char **) {
    const CMPIStatus failed{CMPI_RC_ERR_FAILED, nullptr};
    return xcu::c_guard(failed, [&] { return return_fixed_instance(rslt); });
}

// The service object is built at each read and stored nowhere, so this call and the three after it
// report "not supported".
CMPIStatus create_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *) {
    return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus modify_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus delete_instance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                           const CMPIObjectPath *) {
    return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus exec_query(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *, const char *, const char *) {
    return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

// Both tables are filled by position, so the functions must stay in the order in which the CMPI
// structures declare them.
CMPIMethodMIFT method_ft = {200, 200, "methodZAV_VMWarePackageInstallationProvider", method_cleanup,
                            invoke_method};
CMPIInstanceMIFT instance_ft = {200,
                                200,
                                "instanceZAV_VMWarePackageInstallationProvider",
                                instance_cleanup,
                                enum_instance_names,
                                enum_instances,
                                get_instance,
                                create_instance,
                                modify_instance,
                                delete_instance,
                                exec_query};
// Static objects, because the broker keeps using the returned pointers after the factory functions
// have ended. The null handle means that no state is attached; what the calls share lives in
// globals.
CMPIMethodMI method_mi = {nullptr, &method_ft};
CMPIInstanceMI instance_mi = {nullptr, &instance_ft};

}  // namespace

extern "C" void ZAV_VMWarePackageInstallationProviderInit(void) {
    xcu::c_guard(
        [] { log_line("TOVA:  Initializing the ZAV vmware package installation Provider.\n"); });
}

// The broker finds this function by its name, the provider's name plus a fixed ending, so it must
// not be renamed alone. It stores the broker pointer first, since the calls served through the
// table need it.
extern "C" CMPIMethodMI *ZAV_VMWarePackageInstallationProvider_Create_MethodMI(
    const CMPIBroker *broker, const CMPIContext *, CMPIStatus *) {
    ZAV_VMWarePackageInstallationBroker = const_cast<CMPIBroker *>(broker);
    ZAV_VMWarePackageInstallationProviderInit();
    return &method_mi;
}

extern "C" CMPIInstanceMI *ZAV_VMWarePackageInstallationProvider_Create_InstanceMI(
    const CMPIBroker *broker, const CMPIContext *, CMPIStatus *) {
    // Stores into the same global as the method factory, so either side works whichever one the
    // broker creates first.
    ZAV_VMWarePackageInstallationBroker = const_cast<CMPIBroker *>(broker);
    ZAV_VMWarePackageInstallationProviderInit();
    return &instance_mi;
}
