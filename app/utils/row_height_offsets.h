#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace nolk {

// The heights of a virtualised list's rows in a Fenwick tree: a row's top,
// the row under a height and a changed height in logarithmic time, so a list
// of many thousand rows measures only what it shows.
class RowHeightOffsets final {
public:
    int size() const { return int(m_heights.size()); }
    int height(int row) const { return m_heights[size_t(row)]; }
    int total() const { return prefix(size()); }

    void assign(std::vector<int> heights)
    {
        m_heights = std::move(heights);
        rebuild();
    }
    void append(int value)
    {
        m_heights.push_back(value);
        const int i = size();
        m_tree.push_back(value + prefix(i - 1) - prefix(i - (i & -i)));
    }
    void set(int row, int value)
    {
        const int delta = value - m_heights[size_t(row)];
        if (delta == 0)
            return;
        m_heights[size_t(row)] = value;
        for (int i = row + 1; i <= size(); i += i & -i)
            m_tree[size_t(i - 1)] += delta;
    }
    void insert(int row, const std::vector<int> &values)
    {
        m_heights.insert(m_heights.begin() + row, values.begin(), values.end());
        rebuild();
    }
    void erase(int first, int last)
    {
        m_heights.erase(m_heights.begin() + first, m_heights.begin() + last + 1);
        rebuild();
    }
    void move(int source, int destination)
    {
        const int value = m_heights[size_t(source)];
        m_heights.erase(m_heights.begin() + source);
        m_heights.insert(m_heights.begin() + (destination > source ? destination - 1 : destination), value);
        rebuild();
    }
    // The sum of the first `count` heights.
    int prefix(int count) const
    {
        int sum = 0;
        for (int i = count; i > 0; i -= i & -i)
            sum += m_tree[size_t(i - 1)];
        return sum;
    }
    // The row whose span holds y (the last row for y past the end).
    int rowAt(int y) const
    {
        if (size() == 0)
            return -1;
        int position = 0;
        int remaining = y;
        int step = 1;
        while (step * 2 <= size())
            step *= 2;
        for (; step > 0; step /= 2) {
            const int next = position + step;
            if (next <= size() && m_tree[size_t(next - 1)] <= remaining) {
                position = next;
                remaining -= m_tree[size_t(next - 1)];
            }
        }
        return std::min(position, size() - 1);
    }

private:
    void rebuild()
    {
        m_tree.assign(m_heights.begin(), m_heights.end());
        for (int i = 1; i <= size(); ++i) {
            const int parent = i + (i & -i);
            if (parent <= size())
                m_tree[size_t(parent - 1)] += m_tree[size_t(i - 1)];
        }
    }

    std::vector<int> m_heights;
    std::vector<int> m_tree;
};

} // namespace nolk
