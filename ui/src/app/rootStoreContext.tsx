// The window's one root store and query client, and how components reach them.
import { createContext, useContext } from 'react';
import { QueryClient } from '@tanstack/react-query';
import { RootStore } from './RootStore';

export const rootStore = new RootStore();

export const RootStoreContext = createContext<RootStore>(rootStore);

export function useRootStore(): RootStore {
  return useContext(RootStoreContext);
}

/** Server-backed views ask once: no retries, no refetch when the window regains focus. */
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { retry: false, refetchOnWindowFocus: false },
    mutations: { retry: false },
  },
});
