/*
 * test_tables.cpp: buildtbl, freetbl and releasetbl.
 *
 * Single-threaded but for the concurrent-append test, which runs its own
 * appender threads; the allocator seam is restored by every test that
 * changes it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdlib.h>
#include <string.h>
#include <thread>
#include <vector>

#include <windows.h>
#include <unknwn.h>

#include "common/tables.h"

namespace {

struct testrec {
    testrec *next;
    int a;
    double b;
    char text[37];
};

/* Hands out blocks full of 0xAA, so that only buildtbl's own zeroing can
   make an element read zero. */
void *dirtyalloc(size_t count, size_t size)
{
    void *p = malloc(count * size);
    if (p != NULL)
        memset(p, 0xAA, count * size);
    return p;
}

void *failalloc(size_t, size_t)
{
    return NULL;
}

struct allocscope {
    void *(*saved)(size_t, size_t);
    explicit allocscope(void *(*alloc)(size_t, size_t)) : saved(buildtblalloc)
    {
        buildtblalloc = alloc;
    }
    ~allocscope() { buildtblalloc = saved; }
};

bool allzero(const void *p, size_t from, size_t to)
{
    const unsigned char *b = (const unsigned char *)p;
    for (size_t i = from; i < to; i++)
        if (b[i] != 0)
            return false;
    return true;
}

TEST(buildtbl, EmptyTableLinksIntoHeadAndZeroFills)
{
    allocscope scope(dirtyalloc);
    testrec *head = NULL;
    testrec *e = (testrec *)buildtbl(&head, sizeof(testrec));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(head, e);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_TRUE(allzero(e, 0, sizeof(testrec)));
    freetbl(&head);
}

TEST(buildtbl, AppendsAtTheEndInOrder)
{
    allocscope scope(dirtyalloc);
    testrec *head = NULL;
    testrec *made[5];
    for (int i = 0; i < 5; i++) {
        made[i] = (testrec *)buildtbl(&head, sizeof(testrec));
        ASSERT_NE(made[i], nullptr);
        EXPECT_TRUE(allzero(made[i], 0, sizeof(testrec)));
        made[i]->a = i + 1;
    }
    int n = 0;
    for (testrec *e = head; e != NULL; e = e->next, n++) {
        ASSERT_LT(n, 5);
        EXPECT_EQ(e, made[n]);
        EXPECT_EQ(e->a, n + 1);
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(freetbl(&head), nullptr);
    EXPECT_EQ(head, nullptr);
}

TEST(buildtbl, AllocationFailureLeavesTableUnchanged)
{
    testrec *head = NULL;
    testrec *first = (testrec *)buildtbl(&head, sizeof(testrec));
    testrec *second = (testrec *)buildtbl(&head, sizeof(testrec));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    {
        allocscope scope(failalloc);
        EXPECT_EQ(buildtbl(&head, sizeof(testrec)), nullptr);
        testrec *empty = NULL;
        EXPECT_EQ(buildtbl(&empty, sizeof(testrec)), nullptr);
        EXPECT_EQ(empty, nullptr);
    }
    EXPECT_EQ(head, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, nullptr);
    freetbl(&head);
}

TEST(freetbl, EmptyTableOnlyWritesNull)
{
    testrec *head = NULL;
    EXPECT_EQ(freetbl(&head), nullptr);
    EXPECT_EQ(head, nullptr);
}

/* Appenders racing on one table: every element must be linked exactly once
   and each thread's elements must stand in the order it appended them. */
TEST(buildtbl, ConcurrentAppendersLoseNothing)
{
    const int threads = 8;
    const int perthread = 1000;
    struct rec {
        rec *next;
        int thread;
        int seq;
    };
    rec *head = NULL;
    std::atomic<int> ready(0);
    std::atomic<int> failures(0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t]() {
            ready++;
            while (ready.load() < threads) {
            }
            for (int i = 0; i < perthread; i++) {
                rec *e = (rec *)buildtbl(&head, sizeof(rec));
                if (e == NULL) {
                    failures++;
                    continue;
                }
                e->thread = t;
                e->seq = i + 1;
            }
        });
    }
    for (std::thread &th : pool)
        th.join();
    ASSERT_EQ(failures.load(), 0);

    std::vector<int> lastseq(threads, 0);
    int count = 0;
    bool inorder = true;
    for (rec *e = head; e != NULL; e = e->next) {
        count++;
        ASSERT_GE(e->thread, 0);
        ASSERT_LT(e->thread, threads);
        if (e->seq != lastseq[e->thread] + 1)
            inorder = false;
        lastseq[e->thread] = e->seq;
    }
    EXPECT_EQ(count, threads * perthread);
    EXPECT_TRUE(inorder);
    for (int t = 0; t < threads; t++)
        EXPECT_EQ(lastseq[t], perthread) << "thread " << t;
    freetbl(&head);
}

/* A COM object that counts its references and records its final release;
   it lives in the test, so it is never deleted. */
struct fakeunknown final : public IUnknown {
    ULONG refs;
    int released;   /* times the count reached 0 */
    explicit fakeunknown(ULONG start) : refs(start), released(0) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        if (--refs == 0)
            released++;
        return refs;
    }
};

/* The owner and element layouts releasetbl expects, as the frame
   elements' triangles-and-textures record has them. */
struct texelem {
    texelem *next;
    IUnknown *texture;
};

struct texowner {
    void *vertices;
    texelem *table;
    IUnknown *buffer;
};

TEST(releasetbl, NoTableNoInterfaceReturnsZero)
{
    int marker;
    texowner owner = {&marker, NULL, NULL};
    EXPECT_EQ(releasetbl(&owner), 0);
    EXPECT_EQ(owner.table, nullptr);
    EXPECT_EQ(owner.buffer, nullptr);
    EXPECT_EQ(owner.vertices, &marker);   /* the first word is not releasetbl's */
}

TEST(releasetbl, SumsCountsOfElementsAndOwner)
{
    /* starting counts of the element objects (0 = null element) and of the
       owner's own object (0 = none); the sum is what stays held elsewhere */
    struct row {
        const char *what;
        ULONG elems[4];
        ULONG own;
        long sum;
    } rows[] = {
        {"all freed", {1, 1, 1, 1}, 1, 0},
        {"null elements skipped", {1, 0, 1, 0}, 0, 0},
        {"texture held elsewhere", {1, 2, 1, 1}, 1, 1},
        {"owner held elsewhere", {1, 1, 0, 1}, 3, 2},
        {"several held", {3, 2, 0, 1}, 2, 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        fakeunknown *objs[4];
        texowner owner = {NULL, NULL, NULL};
        for (int i = 0; i < 4; i++) {
            objs[i] = r.elems[i] != 0 ? new fakeunknown(r.elems[i]) : NULL;
            texelem *e = (texelem *)buildtbl(&owner.table, sizeof(texelem));
            ASSERT_NE(e, nullptr);
            e->texture = objs[i];
        }
        fakeunknown *own = r.own != 0 ? new fakeunknown(r.own) : NULL;
        owner.buffer = own;

        EXPECT_EQ(releasetbl(&owner), r.sum);
        EXPECT_EQ(owner.table, nullptr);
        EXPECT_EQ(owner.buffer, nullptr);
        for (int i = 0; i < 4; i++) {
            if (objs[i] == NULL)
                continue;
            EXPECT_EQ(objs[i]->refs, r.elems[i] - 1) << "element " << i;
            EXPECT_EQ(objs[i]->released, r.elems[i] == 1 ? 1 : 0) << "element " << i;
            delete objs[i];
        }
        if (own != NULL) {
            EXPECT_EQ(own->refs, r.own - 1);
            delete own;
        }
    }
}

}  // namespace
