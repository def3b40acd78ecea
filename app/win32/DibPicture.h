/*
 * Couples a memory device context with a DIB section, so that what GDI draws through Dc() lands in
 * memory the program can read through Pixels(). The constructor acquires the handles and the
 * destructor gives them back; copying is deleted because two owners would free the same handles.
 */
#pragma once
// A 32-bit picture in memory that GDI draws into and the program reads back: 0x00RRGGBB per
// pixel, rows from the top.

#include "Win32Api.h"

#include <cstdint>

class DibPicture {
public:
    DibPicture(int width, int height) : m_width(width), m_height(height)
    {
        m_info.biSize = sizeof m_info;
        m_info.biWidth = width;
        // With a positive height the first row in memory would be the bottom one.
        m_info.biHeight = -height; // top-down
        m_info.biPlanes = 1;
        m_info.biBitCount = 32;
        m_info.biCompression = BI_RGB;
        m_dc = ::CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        m_bitmap = ::CreateDIBSection(m_dc, reinterpret_cast<const BITMAPINFO*>(&m_info), DIB_RGB_COLORS, &bits, nullptr, 0);
        m_pixels = static_cast<const uint32_t*>(bits);
        if (m_bitmap) m_old = ::SelectObject(m_dc, m_bitmap);
    }
    ~DibPicture()
    {
        // A bitmap can't be deleted while a DC has it selected, so the old one goes back first.
        if (m_old) ::SelectObject(m_dc, m_old);
        if (m_bitmap) ::DeleteObject(m_bitmap);
        if (m_dc) ::DeleteDC(m_dc);
    }
    DibPicture(const DibPicture&) = delete;
    DibPicture& operator=(const DibPicture&) = delete;

    // False when the section could not be created; Pixels() is then null.
    bool Valid() const { return m_pixels != nullptr; }
    HDC Dc() const { return m_dc; }
    // What GDI drew, once it has finished.
    const uint32_t* Pixels() const
    {
        ::GdiFlush();
        return m_pixels;
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const BITMAPINFOHEADER& Header() const { return m_info; }

private:
    int m_width, m_height;
    BITMAPINFOHEADER m_info{};
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    const uint32_t* m_pixels = nullptr;
};
