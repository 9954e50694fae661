import tailwindcss from '@tailwindcss/vite'

// The file editor's libraries, fetched together the first time an editor
// opens; each language's grammar keeps a chunk of its own.
const EDITOR_CORE = ['@codemirror/state', '@codemirror/view', '@codemirror/language/', '@codemirror/commands',
  '@codemirror/search', '@codemirror/autocomplete', '@codemirror/lint', '@lezer/common', '@lezer/highlight',
  '@lezer/lr', 'node_modules/codemirror/', 'style-mod', 'w3c-keyname', 'crelt']

// The editor and the terminal emulator each in files of their own, so the first
// page load does not carry them.
function chunkOf(id: string): string | undefined {
  if (id.includes('/node_modules/@xterm/')) return 'xterm'
  if (id.includes('@replit/codemirror-vim')) return 'editor-vim'
  if (EDITOR_CORE.some((part) => id.includes(part))) return 'editor-core'
  return undefined
}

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

  hooks: {
    // The end-to-end hook (app/e2e) is fetched only while WebDriver drives the window:
    // the page gets no prefetch hint for its chunk.
    'build:manifest'(manifest) {
      for (const [source, chunk] of Object.entries(manifest)) {
        if (/(^|\/)e2e\//.test(source)) chunk.prefetch = false
      }
    },
  },

  vite: {
    plugins: [tailwindcss()],
    build: {
      sourcemap: false,
      assetsInlineLimit: 0,
      rollupOptions: { output: { manualChunks: chunkOf } },
    },
  },
})
