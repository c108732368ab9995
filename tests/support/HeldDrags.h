#pragma once

#include <QDrag>
#include <QList>
#include <QPointer>

#include <functional>

// The drags a window starts, kept instead of run: the offscreen platform has no
// drag loop, so a window's drag hook (ExecDrag) hands each one here and the
// test reads what it carries. A drag belongs to its source widget as well, so
// one whose window is gone is passed over.
class HeldDrags {
public:
    HeldDrags() = default;
    ~HeldDrags() { clear(); }
    HeldDrags(const HeldDrags &) = delete;
    HeldDrags &operator=(const HeldDrags &) = delete;

    // A drag hook that keeps each drag, then runs `then` (what the platform's
    // loop would do next) when one is given.
    std::function<void(QDrag *)> hold(std::function<void()> then = {})
    {
        return [this, then = std::move(then)](QDrag *drag) {
            m_drags << drag;
            if (then)
                then();
        };
    }

    qsizetype size() const { return m_drags.size(); }
    bool isEmpty() const { return m_drags.isEmpty(); }
    QDrag *first() const { return m_drags.first(); }
    QDrag *last() const { return m_drags.last(); }

    // Deletes the drags kept so far.
    void clear()
    {
        for (const QPointer<QDrag> &drag : std::as_const(m_drags))
            delete drag.data();
        m_drags.clear();
    }

private:
    QList<QPointer<QDrag>> m_drags;
};
