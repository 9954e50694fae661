import tailwindcss from '@tailwindcss/vite'

// The page is served from the application bundle into a WebKitGTK view under a
// strict content-security policy, so the build is a client-only static site
// with no source maps, no data: URLs for assets and nothing that reaches the
// network while building.
export default defineNuxtConfig({
  compatibilityDate: '2025-07-15',
  ssr: false,
  pages: false,
  telemetry: false,
  devtools: { enabled: false },
  sourcemap: { client: false, server: false },

  modules: ['@pinia/nuxt'],
  css: ['~/assets/css/main.css'],

  app: {
    head: {
      title: 'Brinvale',
      // No colours here: the theme's custom properties paint the page, and
      // theme.css gives them the default theme's values until a theme applies.
      htmlAttrs: { lang: 'en' },
      link: [{ rel: 'icon', type: 'image/x-icon', href: '/favicon.ico' }],
    },
  },

  vite: {
    plugins: [tailwindcss()],
    build: {
      sourcemap: false,
      assetsInlineLimit: 0,
      rollupOptions: {
        output: {
          // The terminal emulator and its renderer in a file of their own.
          manualChunks: (id: string) => (id.includes('/node_modules/@xterm/') ? 'xterm' : undefined),
        },
      },
    },
  },
})
